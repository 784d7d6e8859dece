/*
 * Fills the skin's controls with the crash text, reads them back and turns the user's first click
 * into one of three callbacks. InitWindow writes the title, sentence, restart label and
 * always-send box by control name. Comment, RestartChecked and AlwaysSendChecked read those
 * controls and give empty or false when one is missing. Notify records the first Send or Don't
 * send click in choice_, disables the choices and calls the matching action. Closing the window
 * calls the close action only while no choice has been made.
 */
#include "BugReport/program/report_window.h"

#include <cstdio>

#include "platform/kit/button.h"
#include "platform/kit/check_box.h"
#include "platform/kit/text_entry.h"

namespace jrn::bugreport {

// Below 1 MiB the size is in whole KB rounded up (1025 bytes is 2 KB, 0 is 0 KB); from 1 MiB on it
// is in MB with one decimal (1572864 bytes is 1.5 MB).
std::string DescribeSize(uint64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof(text), "%llu KB",
                  static_cast<unsigned long long>((bytes + 1023) / 1024));
  else
    std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
  return text;
}

ReportWindow::ReportWindow(std::string product, uint64_t report_bytes, bool always_send,
                           Actions actions)
    : product_(std::move(product)),
      report_bytes_(report_bytes),
      always_send_(always_send),
      actions_(std::move(actions)) {}

void ReportWindow::InitWindow() {
  SetText("title", product_ + " closed unexpectedly");
  SetText("sentence", product_ + " ran into an error and had to close. A report of " +
                          DescribeSize(report_bytes_) +
                          " can go to the " + product_ +
                          " team so they can fix it: it holds what the program was doing "
                          "at that moment, none of your files.");
  SetText("restart", "Restart " + product_);
  if (auto* box = dynamic_cast<jrn::kit::CheckBox*>(FindControl("always_send")))
    box->SetChecked(always_send_);
}

void ReportWindow::SetText(const char* control, const std::string& text) {
  if (auto* label = dynamic_cast<jrn::kit::Label*>(FindControl(control))) label->SetText(text);
}

void ReportWindow::SetStatus(const std::string& text) { SetText("status", text); }

std::string ReportWindow::Comment() const {
  auto* entry = dynamic_cast<jrn::kit::TextEntry*>(FindControl("comment"));
  return entry ? entry->GetText() : std::string();
}

bool ReportWindow::RestartChecked() const {
  auto* box = dynamic_cast<jrn::kit::CheckBox*>(FindControl("restart"));
  return box && box->IsChecked();
}

bool ReportWindow::AlwaysSendChecked() const {
  auto* box = dynamic_cast<jrn::kit::CheckBox*>(FindControl("always_send"));
  return box && box->IsChecked();
}

void ReportWindow::EnableChoices(bool enabled) {
  for (const char* name : {"send", "dont_send", "restart", "always_send"})
    if (auto* button = dynamic_cast<jrn::kit::Button*>(FindControl(name)))
      button->SetEnabled(enabled);
}

void ReportWindow::Notify(const jrn::kit::Notification& msg) {
  // Any click after the first choice is ignored, so a second press cannot start another send or
  // remove the dump during a send.
  if (msg.type != "click" || !msg.sender || choice_ != Choice::kNone) return;
  const std::string& name = msg.sender->GetName();
  if (name == "send") {
    choice_ = Choice::kSend;
    EnableChoices(false);
    SetStatus("Sending the report…");
    if (actions_.send) actions_.send();
  } else if (name == "dont_send") {
    choice_ = Choice::kDontSend;
    EnableChoices(false);
    if (actions_.dont_send) actions_.dont_send();
  }
}

jrn::kit::LRESULT ReportWindow::OnClose(jrn::kit::UINT, jrn::kit::WPARAM, jrn::kit::LPARAM,
                                        bool& handled) {
  // A send under way finishes (bounded) before the reporter ends.
  handled = true;
  // After a choice, closing calls nothing: the send path ends the loop itself, and don't send has
  // already posted quit.
  if (choice_ == Choice::kNone && actions_.close) actions_.close();
  return 0;
}

jrn::kit::LRESULT ReportWindow::ResponseDefaultKeyEvent(jrn::kit::WPARAM key) {
  if (key == VK_ESCAPE) {
    Close();
    return 1;
  }
  return 0;
}

}  // namespace jrn::bugreport
