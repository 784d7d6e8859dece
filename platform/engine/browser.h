// A browser (one page view), its host operations and its frames.
// Browser-process objects are used on the engine's UI thread (the GTK main
// thread); renderer objects on the renderer's main thread. Identifiers are
// 32-bit: browsers count from 1 per process run, frames are the engine's
// 64-bit frame identifiers folded to 32 bits (frame_identifier.h).
#ifndef JRN_PLATFORM_ENGINE_BROWSER_H_
#define JRN_PLATFORM_ENGINE_BROWSER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/process_message.h"

namespace jrn::engine {

// A native window or widget, opaque to the library (a GtkWidget* here).
using WindowHandle = void*;

class Frame {
 public:
  virtual ~Frame() = default;
  virtual int32_t GetIdentifier() const = 0;
  virtual std::string GetURL() const = 0;
  virtual bool IsMain() const = 0;
  // False once the frame is gone; every operation then does nothing.
  virtual bool IsValid() const = 0;
  virtual void LoadURL(const std::string& url) = 0;
  virtual void ExecuteJavaScript(const std::string& code, const std::string& script_url,
                                 int start_line) = 0;
  // Renderer frames: the security origin of the frame's current document,
  // as the engine enforces it ("null" when opaque); "" where unknown.
  virtual std::string GetSecurityOrigin() const { return ""; }
  // Renderer frames: sends |message| to the browser process marked with
  // this frame (MessageSender). False where frames cannot send.
  virtual bool SendProcessMessage(ProcessId target, ProcessMessagePtr message) { return false; }
};

class BrowserHost {
 public:
  virtual ~BrowserHost() = default;
  // Asks the browser to close; the client's OnBeforeClose follows.
  virtual void CloseBrowser(bool force_close) = 0;
  virtual WindowHandle GetWindowHandle() const = 0;
  virtual void SetFocus(bool focus) = 0;
  // Places the browser's widget inside its parent.
  virtual void SetBounds(int x, int y, int width, int height) = 0;
  virtual void ShowDevTools() = 0;
  virtual void CloseDevTools() = 0;
  // True while the developer tools' window is open.
  virtual bool HasDevTools() const = 0;
  // A left-button press at view point (x, y) for which |hit| answers true
  // starts a move of the top-level window holding the browser, and the
  // page does not see the press. An empty |hit| ends this.
  virtual void SetDragHitTest(std::function<bool(int x, int y)> hit) = 0;
};

class Browser {
 public:
  virtual ~Browser() = default;
  virtual int GetIdentifier() const = 0;
  virtual bool IsSame(const Browser& other) const { return GetIdentifier() == other.GetIdentifier(); }
  // Null in a renderer.
  virtual BrowserHost* GetHost() = 0;
  virtual std::shared_ptr<Frame> GetMainFrame() = 0;
  // Null when no live frame of this browser has |identifier|.
  virtual std::shared_ptr<Frame> GetFrame(int32_t identifier) = 0;
  virtual std::vector<int32_t> GetFrameIdentifiers() = 0;
  virtual bool CanGoBack() = 0;
  virtual void GoBack() = 0;
  virtual void Reload() = 0;
  // Hands |message| to the engine for the other side of this browser. True
  // when it was handed over (delivery is asynchronous). Any thread.
  virtual bool SendProcessMessage(ProcessId target, ProcessMessagePtr message) = 0;
};

using BrowserPtr = std::shared_ptr<Browser>;
using FramePtr = std::shared_ptr<Frame>;

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_BROWSER_H_
