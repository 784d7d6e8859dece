// Drawing of the basic controls with cairo and pango.
#include <pango/pangocairo.h>

#include "platform/kit/control.h"
#include "platform/kit/paint_context_gtk.h"

namespace jrn::kit {

// Colours are packed as AARRGGBB; for example 0x80FF0000 gives red 1.0, green 0, blue 0 and alpha
// 128/255, about 0.5.
void SetSourceArgb(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0,
                        ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
}

void FillRect(cairo_t* cr, const RECT& r, uint32_t argb) {
  // A fully transparent colour or an empty or inverted rectangle draws nothing.
  if ((argb >> 24) == 0 || r.width() <= 0 || r.height() <= 0) return;
  SetSourceArgb(cr, argb);
  cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
  cairo_fill(cr);
}

void Control::PaintBackground(PaintContext& pc) {
  FillRect(pc.cr, pos_, bk_color_);
}

void Control::PaintBorder(PaintContext& pc) {
  int b = border_size_;
  if (b <= 0 || (border_color_ >> 24) == 0) return;
  const RECT& r = pos_;
  // Four bands, so the corners are covered once and a translucent colour
  // blends evenly.
  FillRect(pc.cr, RECT{r.left, r.top, r.right, r.top + b}, border_color_);
  FillRect(pc.cr, RECT{r.left, r.bottom - b, r.right, r.bottom}, border_color_);
  FillRect(pc.cr, RECT{r.left, r.top + b, r.left + b, r.bottom - b}, border_color_);
  FillRect(pc.cr, RECT{r.right - b, r.top + b, r.right, r.bottom - b}, border_color_);
}

void Label::PaintText(PaintContext& pc, uint32_t color) {
  if (text_.empty() || !host_) return;
  RECT area{pos_.left + text_padding_.left, pos_.top + text_padding_.top,
            pos_.right - text_padding_.right, pos_.bottom - text_padding_.bottom};
  if (area.width() <= 0 || area.height() <= 0) return;
  // The font size is taken as absolute pixels; Pango measures in units of PANGO_SCALE.
  FontSpec font = host_->GetFont(font_);
  PangoLayout* layout = pango_cairo_create_layout(pc.cr);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.name.c_str());
  pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, text_.c_str(), -1);
  if (multiline_) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  // The width limit is what makes a single line end in an ellipsis, or multiline text wrap, at the
  // padded area's edge.
  pango_layout_set_width(layout, area.width() * PANGO_SCALE);
  pango_layout_set_alignment(layout, align_ == kLeft     ? PANGO_ALIGN_LEFT
                                     : align_ == kRight ? PANGO_ALIGN_RIGHT
                                                        : PANGO_ALIGN_CENTER);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  // Saving and restoring the cairo state limits the clip to this label.
  cairo_save(pc.cr);
  cairo_rectangle(pc.cr, area.left, area.top, area.width(), area.height());
  cairo_clip(pc.cr);
  SetSourceArgb(pc.cr, color);
  // The text is centred vertically. For example, an area 30 high with text 18 high starts 6 below
  // its top. Taller text starts above the area, and the clip trims it.
  cairo_move_to(pc.cr, area.left, area.top + (area.height() - h) / 2);
  pango_cairo_show_layout(pc.cr, layout);
  cairo_restore(pc.cr);
  pango_font_description_free(desc);
  g_object_unref(layout);
}

}  // namespace jrn::kit
