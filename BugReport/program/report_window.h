// The crash reporter's window: what happened in a plain sentence with the
// report's size, an optional comment, "Restart <product>" (checked),
// "Always send reports without asking", and "Send" / "Don't send".
// Window thread only.
#ifndef BUGREPORT_PROGRAM_REPORT_WINDOW_H_
#define BUGREPORT_PROGRAM_REPORT_WINDOW_H_

#include <cstdint>
#include <functional>
#include <string>

#include "platform/kit/window.h"

namespace jrn::bugreport {

class ReportWindow : public jrn::kit::WindowImplBase {
 public:
  enum class Choice { kNone, kSend, kDontSend };
  struct Actions {
    std::function<void()> send;       // "Send" pressed; the window shows "Sending…"
    std::function<void()> dont_send;  // "Don't send" pressed
    std::function<void()> close;      // closed without a choice
  };
  ReportWindow(std::string product, uint64_t report_bytes, bool always_send, Actions actions);

  std::string Comment() const;
  bool RestartChecked() const;
  bool AlwaysSendChecked() const;
  // A line under the choices ("Sending the report…").
  void SetStatus(const std::string& text);

  std::u16string GetWindowClassName() const override { return u"DovuVuziBugReport"; }
  std::u16string GetSkinFile() const override { return u"report.xml"; }
  void InitWindow() override;
  void Notify(const jrn::kit::Notification& msg) override;
  jrn::kit::LRESULT OnClose(jrn::kit::UINT message, jrn::kit::WPARAM wparam,
                            jrn::kit::LPARAM lparam, bool& handled) override;
  // Enter in the comment is a line break; Escape closes without a choice.
  jrn::kit::LRESULT ResponseDefaultKeyEvent(jrn::kit::WPARAM key) override;

 private:
  void SetText(const char* control, const std::string& text);
  void EnableChoices(bool enabled);

  std::string product_;
  uint64_t report_bytes_;
  bool always_send_;
  Actions actions_;
  Choice choice_ = Choice::kNone;
};

// "48 KB", "1.2 MB": the report's size in the sentence.
std::string DescribeSize(uint64_t bytes);

}  // namespace jrn::bugreport

#endif  // BUGREPORT_PROGRAM_REPORT_WINDOW_H_
