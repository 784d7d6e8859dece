/*
 * Passes the background color to the native area and reports its resizes, by control name, to the
 * listener.
 */
#include "Common/UI/place_holder.h"

#include "platform/kit/text.h"

void PlaceHolder::SetBkColor(uint32_t argb) {
  jrn::kit::Control::SetBkColor(argb);
  SetAreaColor(argb);
}

void PlaceHolder::OnAreaSized(int, int) {
  if (listener_) listener_->OnSizeChanged(jrn::base::StringW(jrn::kit::ToUtf16(GetName())));
}
