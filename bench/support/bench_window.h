// Windows the browser benches draw into: a kit window of the launcher's
// main skin (its "webMain" placeholder takes the browser), and a plain GTK
// top-level with a bare engine browser for the figures without the library.
#ifndef JRN_BENCH_SUPPORT_BENCH_WINDOW_H_
#define JRN_BENCH_SUPPORT_BENCH_WINDOW_H_

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "Common/UI/dlg_base.h"
#include "platform/engine/runtime.h"

namespace jrn::bench {

class BenchDlg : public DlgBase {
 public:
  explicit BenchDlg(std::u16string class_name) : class_name_(std::move(class_name)) {}
  std::u16string GetWindowClassName() const override { return class_name_; }
  std::u16string GetSkinFile() const override { return u"main.xml"; }
  void Notify(const jrn::kit::Notification& n) override {
    inited = inited || n.type == "windowinit";
  }
  bool inited = false;

 protected:
  // No channel configuration to ask: the skin's review layout.
  bool IsReviewMode() const override { return true; }

 private:
  std::u16string class_name_;
};

// RunLoopUntil that also dispatches the kit's window messages.
bool RunKitLoopUntil(const std::function<bool()>& done, int guard_seconds);

// A shown plain GTK top-level of |width| x |height|.
GtkWidget* ShowPlainWindow(int width, int height);

// A bare engine browser of |client| in |parent|, loading |url|.
void CreateBareBrowser(GtkWidget* parent, int width, int height,
                       std::shared_ptr<jrn::engine::Client> client, const std::string& url);

}  // namespace jrn::bench

#endif  // JRN_BENCH_SUPPORT_BENCH_WINDOW_H_
