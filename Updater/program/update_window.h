// The updater's small window: what is being installed, a progress bar with
// bytes and rate, Cancel while downloading, and on failure a plain error
// with "Retry" and "Start the current version". Window thread only.
#ifndef UPDATER_PROGRAM_UPDATE_WINDOW_H_
#define UPDATER_PROGRAM_UPDATE_WINDOW_H_

#include <functional>
#include <string>

#include "Updater/update_flow.h"
#include "platform/kit/window.h"

namespace jrn::updater {

class UpdateWindow : public jrn::kit::WindowImplBase {
 public:
  struct Actions {
    std::function<void()> cancel;
    std::function<void()> retry;
    std::function<void()> start_current;
  };
  UpdateWindow(std::string product, std::string new_version, Actions actions);

  // Shows |status|.
  void Show(const Status& status);

  std::u16string GetWindowClassName() const override { return u"DovuVuziUpdateWindow"; }
  std::u16string GetSkinFile() const override { return u"update.xml"; }
  void InitWindow() override;
  void Notify(const jrn::kit::Notification& msg) override;
  jrn::kit::LRESULT OnClose(jrn::kit::UINT message, jrn::kit::WPARAM wparam,
                            jrn::kit::LPARAM lparam, bool& handled) override;
  // Neither key closes the window by itself.
  jrn::kit::LRESULT ResponseDefaultKeyEvent(jrn::kit::WPARAM key) override { return 0; }

 private:
  void SetText(const char* control, const std::string& text);
  void SetButtons(bool cancel, bool retry, bool start_current);

  std::string product_;
  std::string new_version_;
  Actions actions_;
  Stage stage_ = Stage::kWaitingForLauncher;
};

// "3.2 MB of 10.0 MB, 1.1 MB/s": the detail line of a download.
std::string DescribeProgress(const Progress& progress);

}  // namespace jrn::updater

#endif  // UPDATER_PROGRAM_UPDATE_WINDOW_H_
