// The client handler of an off-screen browser: the common handler plus the
// engine's render handler, forwarded to the off-screen window. Engine UI
// thread (the window thread).
#ifndef JRN_EASY_CEF_SRC_CLIENT_HANDLER_OSR_H_
#define JRN_EASY_CEF_SRC_CLIENT_HANDLER_OSR_H_

#include <memory>
#include <string>
#include <vector>

#include "easy_cef/src/client_handler.h"
#include "platform/engine/offscreen.h"

namespace jrn::easy_cef {

class ClientHandlerOsr : public ClientHandler {
 public:
  // Implemented by the off-screen window.
  class OsrDelegate {
   public:
    virtual void OnAfterCreated(engine::BrowserPtr browser) = 0;
    virtual void OnBeforeClose(engine::BrowserPtr browser) = 0;
    virtual bool GetViewRect(engine::Rect& rect) = 0;
    virtual void OnPopupShow(bool show) = 0;
    virtual void OnPopupSize(const engine::Rect& rect) = 0;
    virtual void OnPaint(engine::PaintElementType type, const std::vector<engine::Rect>& dirty,
                         const void* buffer, int width, int height) = 0;
    virtual void OnCursorChange(const std::string& cursor) = 0;
    virtual ~OsrDelegate() = default;
  };

  // Neither delegate is owned; either may be null.
  ClientHandlerOsr(Delegate* delegate, OsrDelegate* osr_delegate, const std::string& startup_url);
  ~ClientHandlerOsr() override;

  // The off-screen window calls this before it goes: nothing reaches it
  // afterwards, even paints the engine still has queued.
  void DetachOsrDelegate();
  OsrDelegate* osr_delegate() const;
  // Handed to the engine when the browser is created.
  std::shared_ptr<engine::RenderHandler> GetRenderHandler() const;

  void OnAfterCreated(engine::BrowserPtr browser) override;
  void OnBeforeClose(engine::BrowserPtr browser) override;

 private:
  class RenderHandlerImpl;
  std::shared_ptr<RenderHandlerImpl> render_handler_;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_CLIENT_HANDLER_OSR_H_
