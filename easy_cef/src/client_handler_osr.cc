/*
 * Forwards the engine's off-screen render callbacks to the off-screen window through a render
 * handler the engine holds by shared pointer, and tells that window of browser creation and
 * closing before the common handler runs. Detaching only clears the pointer inside the render
 * handler, so later engine calls on it reach nothing while the engine's reference keeps the
 * handler itself alive.
 */
#include "easy_cef/src/client_handler_osr.h"

#include "platform/engine/engine_log.h"

namespace jrn::easy_cef {

class ClientHandlerOsr::RenderHandlerImpl : public engine::RenderHandler {
 public:
  explicit RenderHandlerImpl(OsrDelegate* delegate) : delegate_(delegate) {}
  bool GetViewRect(engine::Rect& rect) override {
    // Reports no view rectangle once detached, so the engine gets no size from a window that is
    // gone.
    return delegate_ && delegate_->GetViewRect(rect);
  }
  void OnPopupShow(bool show) override {
    if (delegate_) delegate_->OnPopupShow(show);
  }
  void OnPopupSize(const engine::Rect& rect) override {
    if (delegate_) delegate_->OnPopupSize(rect);
  }
  void OnPaint(engine::PaintElementType type, const std::vector<engine::Rect>& dirty,
               const void* buffer, int width, int height) override {
    if (delegate_) delegate_->OnPaint(type, dirty, buffer, width, height);
  }
  void OnCursorChange(const std::string& cursor) override {
    if (delegate_) delegate_->OnCursorChange(cursor);
  }
  // The one field ClientHandlerOsr reads and clears; every callback checks it first.
  OsrDelegate* delegate_;
};

ClientHandlerOsr::ClientHandlerOsr(Delegate* delegate, OsrDelegate* osr_delegate,
                                   const std::string& startup_url)
    : ClientHandler(delegate, true, startup_url),
      render_handler_(std::make_shared<RenderHandlerImpl>(osr_delegate)) {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandlerOsr::ClientHandlerOsr";
}

ClientHandlerOsr::~ClientHandlerOsr() {
  ENGINE_LOG(INFO) << "jrn::easy_cef::ClientHandlerOsr::~ClientHandlerOsr";
}

std::shared_ptr<engine::RenderHandler> ClientHandlerOsr::GetRenderHandler() const {
  return render_handler_;
}

void ClientHandlerOsr::DetachOsrDelegate() { render_handler_->delegate_ = nullptr; }

ClientHandlerOsr::OsrDelegate* ClientHandlerOsr::osr_delegate() const {
  return render_handler_->delegate_;
}

// The off-screen window hears of the browser before the common handler's own handling runs.
void ClientHandlerOsr::OnAfterCreated(engine::BrowserPtr browser) {
  if (OsrDelegate* d = osr_delegate()) d->OnAfterCreated(browser);
  ClientHandler::OnAfterCreated(browser);
}

// Same order as creation: the off-screen window first, then the common handler.
void ClientHandlerOsr::OnBeforeClose(engine::BrowserPtr browser) {
  if (OsrDelegate* d = osr_delegate()) d->OnBeforeClose(browser);
  ClientHandler::OnBeforeClose(browser);
}

}  // namespace jrn::easy_cef
