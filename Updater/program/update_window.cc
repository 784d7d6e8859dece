/*
 * Drives the update window from the flow's Status. Show turns each stage into a headline, a
 * progress bar on a 0–1000 scale, a detail line while downloading and a set of visible buttons,
 * and it remembers the stage so that closing the window can act on it. Button clicks and the close
 * box both end in the caller's Actions, so the window never stops or retries an update by itself.
 * InitWindow sets the title and shows a default Status, which is the waiting stage.
 */
#include "Updater/program/update_window.h"

#include <cstdio>

#include "platform/kit/button.h"

namespace jrn::updater {
namespace {

// Sizes under 1 MiB are shown as whole kilobytes and larger ones as megabytes with one decimal:
// 512000 bytes gives "500 KB" and 3355443 gives "3.2 MB".
std::string Size(double bytes) {
  char text[32];
  if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof(text), "%.0f KB", bytes / 1024);
  else
    std::snprintf(text, sizeof(text), "%.1f MB", bytes / (1024 * 1024));
  return text;
}

std::string Headline(Stage stage) {
  switch (stage) {
    case Stage::kWaitingForLauncher: return "Waiting for the launcher to close…";
    case Stage::kDownloading: return "Downloading the update…";
    case Stage::kVerifying: return "Checking the download…";
    case Stage::kInstalling: return "Installing…";
    case Stage::kStartingNew: return "Starting the new version…";
    case Stage::kDone: return "The update is installed.";
    case Stage::kFailed: return "The update could not be installed.";
    case Stage::kCancelled: return "The update was cancelled.";
  }
  // Reached only for a value outside the enum, which gives an empty headline.
  return {};
}

// The steps' reasons are lower-case phrases: the window shows a sentence.
std::string Sentence(std::string text) {
  if (text.empty()) return text;
  // Only an ASCII lower-case first letter is raised. For example, "network down" becomes "Network
  // down.".
  if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  const char last = text.back();
  if (last != '.' && last != '!' && last != '?') text += '.';
  return text;
}

}  // namespace

std::string DescribeProgress(const Progress& progress) {
  std::string text = Size(static_cast<double>(progress.received));
  // A total of 0 means unknown, so the " of …" part is left out.
  if (progress.total) text += " of " + Size(static_cast<double>(progress.total));
  // A rate of nothing tells of a stalled download too.
  if (progress.received) text += ", " + Size(progress.bytes_per_second) + "/s";
  return text;
}

UpdateWindow::UpdateWindow(std::string product, std::string new_version, Actions actions)
    : product_(std::move(product)),
      new_version_(std::move(new_version)),
      actions_(std::move(actions)) {}

void UpdateWindow::InitWindow() {
  SetText("title", "Updating " + product_ + " to version " + new_version_);
  Show(Status{});
}

void UpdateWindow::SetText(const char* control, const std::string& text) {
  // A control that is missing from the skin, or that is not a label, is left alone.
  if (auto* label = dynamic_cast<jrn::kit::Label*>(FindControl(control))) label->SetText(text);
}

void UpdateWindow::SetButtons(bool cancel, bool retry, bool start_current) {
  const std::pair<const char*, bool> buttons[] = {
      {"cancel", cancel}, {"retry", retry}, {"start_current", start_current}};
  for (const auto& [name, visible] : buttons) {
    if (jrn::kit::Control* control = FindControl(name)) {
      // A layout is requested only when visibility actually changes, so frequent progress updates
      // do not trigger a layout each time.
      if (control->IsVisible() != visible) {
        control->SetVisible(visible);
        NeedLayout();
      }
    }
  }
}

void UpdateWindow::Show(const Status& status) {
  stage_ = status.stage;
  const bool failed = status.stage == Stage::kFailed;
  // Only a failure adds the step's reason after the headline.
  SetText("status", failed ? Headline(status.stage) + " " + Sentence(status.error)
                           : Headline(status.stage));
  auto* bar = dynamic_cast<jrn::kit::Progress*>(FindControl("progress"));
  if (bar) {
    bar->SetVisible(!failed);
    // For example, 3 MB received of 12 MB sets 250. With an unknown total the bar keeps its last
    // value.
    if (status.progress.total)
      bar->SetValue(static_cast<int>(1000.0 * status.progress.received / status.progress.total));
    // Every stage declared from kVerifying onward, cancelled included, fills the bar. Failure is
    // excluded because the bar is hidden then.
    if (status.stage >= Stage::kVerifying && !failed) bar->SetValue(1000);
  }
  SetText("detail", status.stage == Stage::kDownloading ? DescribeProgress(status.progress) : "");
  const bool can_cancel =
      status.stage == Stage::kWaitingForLauncher || status.stage == Stage::kDownloading;
  // Cancel is offered only in the two stages where the flow still honours cancel. Retry and
  // start-current are offered only after a failure.
  SetButtons(can_cancel, failed, failed);
}

void UpdateWindow::Notify(const jrn::kit::Notification& msg) {
  // Only clicks that have a sender count, and an empty action is skipped.
  if (msg.type != "click" || !msg.sender) return;
  const std::string& name = msg.sender->GetName();
  if (name == "cancel" && actions_.cancel) actions_.cancel();
  if (name == "retry" && actions_.retry) actions_.retry();
  if (name == "start_current" && actions_.start_current) actions_.start_current();
}

jrn::kit::LRESULT UpdateWindow::OnClose(jrn::kit::UINT, jrn::kit::WPARAM, jrn::kit::LPARAM,
                                        bool& handled) {
  // Closing means what the visible choice means; an install is not
  // interrupted halfway.
  handled = true;
  // In any other stage the close is marked handled and no action is called.
  if ((stage_ == Stage::kWaitingForLauncher || stage_ == Stage::kDownloading) && actions_.cancel)
    actions_.cancel();
  else if (stage_ == Stage::kFailed && actions_.start_current)
    actions_.start_current();
  return 0;
}

}  // namespace jrn::updater
