// Drawing of the text box with cairo and pango: the text from the top
// left, wrapped when multi-line, and a caret after it while focused.
#include <pango/pangocairo.h>

#include <algorithm>

#include "platform/kit/paint_context_gtk.h"
#include "platform/kit/text_entry.h"

namespace jrn::kit {

// Draws the background, then the text clipped to the padded area, then the border. The text part
// needs a host because the font comes from it.
void TextEntry::Paint(PaintContext& pc) {
  PaintBackground(pc);
  if (host_) {
    RECT area{pos_.left + text_padding_.left, pos_.top + text_padding_.top,
              pos_.right - text_padding_.right, pos_.bottom - text_padding_.bottom};
    if (area.width() > 0 && area.height() > 0) {
      // The prompt shows only while the box is empty and unfocused; a focused empty box shows just
      // the caret.
      const bool prompt = text_.empty() && !focused_;
      FontSpec font = host_->GetFont(font_);
      PangoLayout* layout = pango_cairo_create_layout(pc.cr);
      PangoFontDescription* desc = pango_font_description_new();
      pango_font_description_set_family(desc, font.name.c_str());
      // The skin's size is in pixels; absolute size makes pango treat it as device units rather
      // than points.
      pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
      pango_layout_set_font_description(layout, desc);
      pango_layout_set_text(layout, prompt ? prompt_.c_str() : text_.c_str(), -1);
      pango_layout_set_width(layout, area.width() * PANGO_SCALE);
      if (multiline_) pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      else pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_START);
      int w = 0, h = 0;
      pango_layout_get_pixel_size(layout, &w, &h);
      // The end of the text stays in sight: a long text scrolls up.
      const int top = multiline_ && h > area.height() ? area.top + area.height() - h : area.top;
      cairo_save(pc.cr);
      cairo_rectangle(pc.cr, area.left, area.top, area.width(), area.height());
      cairo_clip(pc.cr);
      SetSourceArgb(pc.cr, prompt ? prompt_color_ : text_color_);
      cairo_move_to(pc.cr, area.left, top);
      pango_cairo_show_layout(pc.cr, layout);
      if (focused_) {
        PangoRectangle caret;
        // The byte index text_.size() puts the caret after the last character. This always matches
        // the laid-out text, because the prompt is never shown while focused.
        pango_layout_get_cursor_pos(layout, static_cast<int>(text_.size()), &caret, nullptr);
        SetSourceArgb(pc.cr, text_color_);
        cairo_rectangle(pc.cr, area.left + caret.x / PANGO_SCALE, top + caret.y / PANGO_SCALE, 1,
                        std::max(caret.height / PANGO_SCALE, 1));
        cairo_fill(pc.cr);
      }
      cairo_restore(pc.cr);
      pango_font_description_free(desc);
      g_object_unref(layout);
    }
  }
  // The border colour is swapped only for this one PaintBorder call and then restored, so the
  // focus colour is never stored.
  const uint32_t border = border_color_;
  if (focused_) border_color_ = focus_border_color_;
  PaintBorder(pc);
  border_color_ = border;
}

}  // namespace jrn::kit
