// The windowed WebKitGTK browser tests' fixture: one engine per test
// program, a kit window from the launcher's skin per test, the browser
// created through the facade into its placeholder. Needs a display.
#ifndef JRN_TESTS_BROWSER_BROWSER_WEBKIT_FIXTURE_H_
#define JRN_TESTS_BROWSER_BROWSER_WEBKIT_FIXTURE_H_

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Common/UI/place_holder.h"
#include "easy_cef/src/jrn_cef.h"
#include "easy_cef/src/main_context.h"
#include "easy_cef/src/root_window_gtk.h"
#include "easy_cef/src/root_window_manager.h"
#include "platform/kit/window_ops.h"
#include "tests/browser/browser_test_delegates.h"
#include "tests/browser/engine_window_fixture.h"
#include "tests/kit/kit_test_support.h"

namespace jrn::browser_test {

// Every wait in the fixture gives up after 30000 ms, which is 30 seconds. Open must run first: it
// creates the browser, keeps the id from the first created callback, and waits for a load end.
// After that, helpers wait on counts in rec_, and Root and View look up the browser by that id.
// TearDown closes the browser and the window, then pumps briefly so the shutdown callbacks arrive.
// OurWebProcesses finds WebKit web processes descended from this program by walking parent ids
// through /proc.
inline constexpr int kLimitMs = 30000;

// Web processes started for this test program (any depth below it).
inline std::vector<pid_t> OurWebProcesses() {
  namespace fs = std::filesystem;
  std::vector<pid_t> found;
  const pid_t self = getpid();
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename();
    // Only all-digit entries under /proc are processes; entries such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm;
    std::getline(std::ifstream(entry.path() / "comm"), comm);
    // The kernel cuts comm to 15 characters, so the prefix is the truncated name
    // "WebKitWebProcess".
    if (comm.rfind("WebKitWebProces", 0) != 0) continue;
    pid_t pid = std::stoi(name);
    // Walks up at most 8 ancestors and stops at pid 1 or 0, so a process counts whether this
    // program is its parent, grandparent and so on.
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The command name in stat is in parentheses and may itself contain spaces or ')', so
      // parsing starts after the last ')'. close + 2 skips ") " and leaves "S 1234 ...", with the
      // state letter first and the parent id second.
      const size_t close = line.rfind(')');
      if (close == std::string::npos) break;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t ppid = 0;
      // A failed read leaves ppid at 0, and the pid > 1 test then ends the walk.
      rest >> state >> ppid;
      if (ppid == self) {
        // The web process's own pid is stored, not the ancestor that matched.
        found.push_back(std::stoi(name));
        break;
      }
      pid = ppid;
    }
  }
  return found;
}

class BrowserWebKitTest : public EngineWindowTest<BrowserWebKitTest> {
 public:
  static constexpr char kProgram[] = "browser_webkit_test";
  static constexpr char16_t kWindowClass[] = u"BrowserTestDlg";

 protected:
  void TearDown() override {
    // id_ is 0 when Open failed or never ran, so no close is sent in that case.
    if (id_) easy_cef::CloseBrowser(id_);
    if (dlg_ && dlg_->GetHWND()) kit::DestroyWindow(dlg_->GetHWND());
    // Pumping for 100 ms lets the close and destroy callbacks run before the next test starts.
    PumpFor(100);
  }
  // Creates the browser on |url| and waits for its first load end.
  int Open(const std::string& url) {
    const kit::RECT r = placeholder_->GetPos();
    easy_cef::CreateBrowser(placeholder_->GetHWND(), r.width(), r.height(), url, &rec_, &rec_,
                            false, "", 255, 255, 255, 255);
    EXPECT_TRUE(PumpUntil([&] { return !rec_.created.empty(); }, kLimitMs));
    // Returns 0 if no browser was created in time; id_ stays 0, so TearDown skips closing it.
    if (rec_.created.empty()) return 0;
    id_ = rec_.created[0];
    // id_ is returned even when no load end arrives; the EXPECT records that failure.
    EXPECT_TRUE(PumpUntil([&] { return !rec_.load_ends.empty(); }, kLimitMs));
    return id_;
  }
  // n counts every load end since Open, including the one Open waited for. After one further
  // navigation, for example, wait for 2.
  bool WaitLoadEnds(size_t n) {
    return PumpUntil([&] { return rec_.load_ends.size() >= n; }, kLimitMs);
  }
  bool WaitNotified(const std::string& first, size_t n = 1) {
    return PumpUntil([&] {
      size_t seen = 0;
      // Adding the bool adds 1 for each matching entry and 0 otherwise.
      for (const auto& c : rec_.notified) seen += c.first == first;
      return seen >= n;
    }, kLimitMs);
  }
  easy_cef::RootWindowGtk* Root() {
    // Null when no root window has id_ or when that window is not a RootWindowGtk.
    return dynamic_cast<easy_cef::RootWindowGtk*>(
        easy_cef::MainContext::Get()->GetRootWindowManager()->GetRootWindowById(id_).get());
  }
  GtkWidget* View() {
    auto* root = Root();
    // Null until a root window with a browser window exists.
    return root && root->browser_window()
               ? static_cast<GtkWidget*>(root->browser_window()->GetWindowHandle())
               : nullptr;
  }
  kit::RECT WindowRect() {
    kit::RECT r;
    kit::GetWindowRect(dlg_->GetHWND(), &r);
    return r;
  }

  test_support::ServedPages pages_;
  Recorder rec_;
  int id_ = 0;
};

}  // namespace jrn::browser_test

#endif  // JRN_TESTS_BROWSER_BROWSER_WEBKIT_FIXTURE_H_
