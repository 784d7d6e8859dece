// The web process's view of a browser (a WebKitWebPage) and its frames.
// Renderer main thread only.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_EXTENSION_BROWSER_EXTENSION_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_EXTENSION_BROWSER_EXTENSION_H_

#include <webkit2/webkit-web-extension.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/engine/browser.h"

namespace jrn::engine {

class BrowserExtension;
class V8ContextJsc;

// A Frame over a WebKitFrame. Once WebKit finalizes the frame, the URL and origin read as empty,
// and loading, scripts and messages do nothing.
class FrameExtension : public Frame {
 public:
  // Holds |frame| weakly: WebKit drops it when the frame goes.
  FrameExtension(WebKitFrame* frame, bool is_main);
  ~FrameExtension() override;
  int32_t GetIdentifier() const override { return id_; }
  std::string GetURL() const override;
  bool IsMain() const override { return is_main_; }
  bool IsValid() const override { return frame_ != nullptr; }
  void LoadURL(const std::string& url) override;
  void ExecuteJavaScript(const std::string& code, const std::string& script_url,
                         int start_line) override;
  std::string GetSecurityOrigin() const override;
  bool SendProcessMessage(ProcessId target, ProcessMessagePtr message) override;

  WebKitFrame* frame() const { return frame_; }
  void set_browser(std::weak_ptr<BrowserExtension> browser) { browser_ = std::move(browser); }
  // Run (from the main loop) once WebKit has dropped the frame.
  void set_on_gone(std::function<void()> on_gone) { on_gone_ = std::move(on_gone); }
  // Replaced on each new window object and cleared when its context is released; null in between.
  std::shared_ptr<V8ContextJsc> context;  // the frame's current context

 private:
  static void OnFrameFinalized(gpointer self, GObject* gone);
  // Null after WebKit finalizes the frame.
  WebKitFrame* frame_;
  // Weak, so frames do not keep their browser alive; FrameFor sets it.
  std::weak_ptr<BrowserExtension> browser_;
  std::function<void()> on_gone_;
  int32_t id_;
  bool is_main_;
};

// Must be owned by a shared_ptr, since FrameFor hands its frames weak_from_this().
class BrowserExtension : public Browser, public std::enable_shared_from_this<BrowserExtension> {
 public:
  explicit BrowserExtension(WebKitWebPage* page);
  ~BrowserExtension() override;

  int GetIdentifier() const override { return id_; }
  BrowserHost* GetHost() override { return nullptr; }
  FramePtr GetMainFrame() override;
  FramePtr GetFrame(int32_t identifier) override;
  std::vector<int32_t> GetFrameIdentifiers() override;
  bool CanGoBack() override { return false; }
  void GoBack() override;
  void Reload() override;
  bool SendProcessMessage(ProcessId target, ProcessMessagePtr message) override;

  WebKitWebPage* page() const { return page_; }
  // Called when WebKit finalizes the page. From then on SendInternal drops what it gets and
  // SendProcessMessage refuses.
  void Invalidate() { page_ = nullptr; }
  std::shared_ptr<FrameExtension> FrameFor(WebKitFrame* frame);
  std::map<int32_t, std::shared_ptr<FrameExtension>>& frames() { return frames_; }
  void SendInternal(const char* name, GVariant* parameters);

 private:
  WebKitWebPage* page_;
  int id_;
  // Keyed by folded frame id. An entry can outlive its WebKitFrame until it is replaced or
  // dropped.
  std::map<int32_t, std::shared_ptr<FrameExtension>> frames_;
};

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_EXTENSION_BROWSER_EXTENSION_H_
