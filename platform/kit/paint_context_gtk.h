// The cairo surface controls draw on (kit-internal).
#ifndef JRN_PLATFORM_KIT_PAINT_CONTEXT_GTK_H_
#define JRN_PLATFORM_KIT_PAINT_CONTEXT_GTK_H_

#include <cairo.h>

#include <cstdint>

#include "platform/kit/types.h"

namespace jrn::kit {

struct PaintContext {
  cairo_t* cr;
};

void SetSourceArgb(cairo_t* cr, uint32_t argb);
void FillRect(cairo_t* cr, const RECT& r, uint32_t argb);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_PAINT_CONTEXT_GTK_H_
