/*
 * Skin-driven controls: each control takes attributes from the skin as strings, keeps its
 * rectangle and visibility, and asks its host to repaint or lay out again. Until Init supplies a
 * host, these requests do nothing. Container::SetPos lays out the visible children along one axis
 * and calls each child's SetPos, so a layout recurses down the tree. Painting runs parent first
 * and then children in order. Hit testing goes the other way, so the child painted last wins.
 * Label adds text attributes and draws its text between the background and the border.
 */
#include "platform/kit/control.h"

#include <algorithm>

#include "platform/kit/skin_values.h"

namespace jrn::kit {

Control::Control() = default;
Control::~Control() = default;

// Each recognised attribute returns its parse result. "name" always succeeds, and any other name
// falls through to true.
bool Control::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "name") { name_ = value; return true; }
  if (name == "width") return ParseInt(value, &fixed_width_) && fixed_width_ >= 0;
  if (name == "height") return ParseInt(value, &fixed_height_) && fixed_height_ >= 0;
  if (name == "padding") return ParseRect(value, &padding_);
  if (name == "bkcolor") return ParseColor(value, &bk_color_);
  if (name == "bordercolor") return ParseColor(value, &border_color_);
  if (name == "bordersize") return ParseInt(value, &border_size_) && border_size_ >= 0;
  if (name == "visible") return ParseBool(value, &visible_);
  return true;
}

void Control::SetPos(const RECT& pos) {
  // Both the old and the new rectangle are invalidated, so the area the control leaves is
  // repainted as well.
  if (pos == pos_) return;
  RECT old = pos_;
  pos_ = pos;
  if (host_) {
    host_->Invalidate(old);
    host_->Invalidate(pos_);
  }
}

void Control::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  // A visibility change alters how the parent shares its space, so a new layout is requested as
  // well as a repaint.
  if (host_) host_->NeedLayout();
  Invalidate();
}

void Control::SetBkColor(uint32_t argb) {
  bk_color_ = argb;
  Invalidate();
}

void Control::Init(ControlHost* host) { host_ = host; }

void Control::Invalidate() {
  if (host_) host_->Invalidate(pos_);
}

void Control::Paint(PaintContext& pc) {
  PaintBackground(pc);
  PaintBorder(pc);
}

Control* Control::FindAt(const POINT& pt) {
  if (!visible_) return nullptr;
  return pt.x >= pos_.left && pt.x < pos_.right && pt.y >= pos_.top &&
                 pt.y < pos_.bottom
             ? this
             : nullptr;
}

Control* Control::FindByName(const std::string& name) {
  return name_ == name ? this : nullptr;
}

bool Container::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "inset") return ParseRect(value, &inset_);
  if (name == "childpadding") return ParseInt(value, &child_padding_);
  // Both attributes accept the same words; for example "right" or "bottom" both mean kEnd, on
  // whichever of the two it is set.
  if (name == "childalign" || name == "childvalign") {
    Align a;
    if (value == "left" || value == "top") a = kStart;
    else if (value == "center" || value == "vcenter") a = kCenter;
    else if (value == "right" || value == "bottom") a = kEnd;
    else return false;
    (name == "childalign" ? child_align_ : child_valign_) = a;
    return true;
  }
  return Control::SetAttribute(name, value);
}

void Container::Add(std::unique_ptr<Control> child) {
  // The container takes ownership and becomes the child's parent.
  child->parent_ = this;
  children_.push_back(std::move(child));
}

Control* Container::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return children_[static_cast<size_t>(index)].get();
}

void Container::Init(ControlHost* host) {
  Control::Init(host);
  for (auto& c : children_) c->Init(host);
}

// Two passes over the visible children. The first adds up fixed sizes, paddings and gaps, and
// splits what is left among children with no size on the main axis. The second places each child
// and advances a cursor.
void Container::SetPos(const RECT& pos) {
  Control::SetPos(pos);
  RECT content{pos.left + inset_.left, pos.top + inset_.top,
               pos.right - inset_.right, pos.bottom - inset_.bottom};
  // Main axis: along the layout; cross axis: across it.
  auto main_size = [this](const Control& c) {
    return vertical_ ? c.fixed_height() : c.fixed_width();
  };
  auto main_pad = [this](const Control& c) {
    const RECT& p = c.padding();
    return vertical_ ? p.top + p.bottom : p.left + p.right;
  };
  int available = vertical_ ? content.height() : content.width();
  int fixed_total = 0, flexible = 0, visible = 0;
  for (auto& c : children_) {
    if (!c->IsVisible()) continue;
    ++visible;
    fixed_total += main_pad(*c);
    if (main_size(*c) > 0) fixed_total += main_size(*c);
    else ++flexible;
  }
  // Example, horizontal, content 101 wide, gap 5: a fixed child of 30 and two flexible ones give
  // fixed_total 30 + 5*2 = 40, remaining 61, share 30, extra 1. The children get 30, 30 and 31.
  if (visible > 1) fixed_total += child_padding_ * (visible - 1);
  int remaining = std::max(0, available - fixed_total);
  int share = flexible ? remaining / flexible : 0;
  int extra = flexible ? remaining % flexible : 0;  // to the last flexible one

  Align main_align = vertical_ ? child_valign_ : child_align_;
  Align cross_align = vertical_ ? child_align_ : child_valign_;
  int cursor = vertical_ ? content.top : content.left;
  // Main-axis alignment only applies when nothing is flexible, since flexible children take up all
  // the remaining space. Centre shifts the cursor by half of it; end shifts it by all of it.
  if (!flexible && main_align != kStart)
    cursor += main_align == kCenter ? remaining / 2 : remaining;

  int flex_seen = 0;
  for (auto& c : children_) {
    if (!c->IsVisible()) continue;
    const RECT& p = c->padding();
    int along = main_size(*c);
    if (along <= 0) along = share + (++flex_seen == flexible ? extra : 0);
    int cross_space = vertical_ ? content.width() - p.left - p.right
                                : content.height() - p.top - p.bottom;
    int across = vertical_ ? c->fixed_width() : c->fixed_height();
    // A child with no fixed size across the axis fills the cross space inside its padding, so
    // alignment gives it no offset.
    if (across <= 0) across = std::max(0, cross_space);
    int cross_offset = 0;
    if (cross_align == kCenter) cross_offset = (cross_space - across) / 2;
    else if (cross_align == kEnd) cross_offset = cross_space - across;
    RECT r;
    if (vertical_) {
      r.top = cursor + p.top;
      r.bottom = r.top + along;
      r.left = content.left + p.left + cross_offset;
      r.right = r.left + across;
      cursor = r.bottom + p.bottom + child_padding_;
    } else {
      r.left = cursor + p.left;
      r.right = r.left + along;
      r.top = content.top + p.top + cross_offset;
      r.bottom = r.top + across;
      cursor = r.right + p.right + child_padding_;
    }
    c->SetPos(r);
  }
}

void Container::Paint(PaintContext& pc) {
  // Children paint after the container and in order, so later children cover earlier ones.
  Control::Paint(pc);
  for (auto& c : children_)
    if (c->IsVisible()) c->Paint(pc);
}

Control* Container::FindAt(const POINT& pt) {
  if (!Control::FindAt(pt)) return nullptr;
  // Later children are searched first, since they are painted on top. A point inside the container
  // but on no child hits the container itself.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (Control* hit = (*it)->FindAt(pt)) return hit;
  return this;
}

Control* Container::FindByName(const std::string& name) {
  // Depth-first, in child order, so the first match in that order wins when names repeat.
  if (Control* self = Control::FindByName(name)) return self;
  for (auto& c : children_)
    if (Control* found = c->FindByName(name)) return found;
  return nullptr;
}

bool Label::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "text") { text_ = value; return true; }
  if (name == "textcolor") return ParseColor(value, &text_color_);
  if (name == "font") return ParseInt(value, &font_);
  if (name == "textpadding") return ParseRect(value, &text_padding_);
  if (name == "multiline") {
    // Only the exact words "true" and "false" are accepted.
    if (value != "true" && value != "false") return false;
    multiline_ = value == "true";
    return true;
  }
  if (name == "align") {
    if (value == "left") align_ = kLeft;
    else if (value == "center") align_ = kHCenter;
    else if (value == "right") align_ = kRight;
    else return false;
    return true;
  }
  return Control::SetAttribute(name, value);
}

void Label::SetText(const std::string& text) {
  text_ = text;
  Invalidate();
}

void Label::Paint(PaintContext& pc) {
  // Text goes between background and border, so the border is drawn over any text that reaches the
  // edge.
  PaintBackground(pc);
  PaintText(pc, text_color_);
  PaintBorder(pc);
}

}  // namespace jrn::kit
