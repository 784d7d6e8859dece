// Controls of a skin-drawn window: the base control, layouts and text.
// Window thread only. A control belongs to its parent container (the root
// to its window); the host outlives every control it holds.
#ifndef JRN_PLATFORM_KIT_CONTROL_H_
#define JRN_PLATFORM_KIT_CONTROL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/skin_document.h"
#include "platform/kit/types.h"

namespace jrn::kit {

class Control;
class Container;
struct PaintContext;  // drawing surface of the toolkit backend

// What a control needs of the window that shows it.
class ControlHost {
 public:
  virtual ~ControlHost() = default;
  virtual HWND GetHostWindow() const = 0;
  virtual FontSpec GetFont(int id) const = 0;
  // Repaints the control's rectangle soon.
  virtual void Invalidate(const RECT& area) = 0;
  // Lays the controls out again soon (a size or visibility changed).
  virtual void NeedLayout() = 0;
};

class Control {
 public:
  Control();
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // The skin tag this control answers to ("Control", "PlaceHolder", ...).
  virtual std::string GetClass() const { return "Control"; }
  // False for an attribute this control knows but whose value is invalid;
  // unknown attributes are ignored (true).
  virtual bool SetAttribute(const std::string& name, const std::string& value);

  const std::string& GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  const RECT& GetPos() const { return pos_; }
  // Called by the layout with the control's new rectangle (client
  // coordinates of the host window).
  virtual void SetPos(const RECT& pos);
  bool IsVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  void SetBkColor(uint32_t argb);
  uint32_t GetBkColor() const { return bk_color_; }

  int fixed_width() const { return fixed_width_; }
  int fixed_height() const { return fixed_height_; }
  const RECT& padding() const { return padding_; }

  Container* parent() const { return parent_; }
  ControlHost* host() const { return host_; }
  // Called once when the control's window exists; children after parents.
  virtual void Init(ControlHost* host);

  virtual void Paint(PaintContext& pc);
  // The deepest visible control under |pt|, or null.
  virtual Control* FindAt(const POINT& pt);
  // The control named |name| in this subtree, or null.
  virtual Control* FindByName(const std::string& name);

 protected:
  friend class Container;
  void Invalidate();
  void PaintBackground(PaintContext& pc);
  void PaintBorder(PaintContext& pc);

  std::string name_;
  RECT pos_;
  RECT padding_;
  int fixed_width_ = 0;
  int fixed_height_ = 0;
  bool visible_ = true;
  uint32_t bk_color_ = 0;
  uint32_t border_color_ = 0;
  int border_size_ = 0;
  Container* parent_ = nullptr;
  ControlHost* host_ = nullptr;
};

// Lays its visible children out along one axis: fixed sizes first, the rest
// shared equally among children without a size on that axis.
class Container : public Control {
 public:
  explicit Container(bool vertical) : vertical_(vertical) {}
  std::string GetClass() const override {
    return vertical_ ? "VerticalLayout" : "HorizontalLayout";
  }
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void Add(std::unique_ptr<Control> child);
  int GetCount() const { return static_cast<int>(children_.size()); }
  Control* GetItemAt(int index) const;

  void SetPos(const RECT& pos) override;
  void Init(ControlHost* host) override;
  void Paint(PaintContext& pc) override;
  Control* FindAt(const POINT& pt) override;
  Control* FindByName(const std::string& name) override;

 protected:
  bool vertical_;
  RECT inset_;
  int child_padding_ = 0;
  enum Align { kStart, kCenter, kEnd };
  Align child_align_ = kStart;   // across a vertical layout / along a horizontal one
  Align child_valign_ = kStart;  // along a vertical layout / across a horizontal one
  std::vector<std::unique_ptr<Control>> children_;
};

// A control that shows one line of text.
class Label : public Control {
 public:
  std::string GetClass() const override { return "Label"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void Paint(PaintContext& pc) override;

  const std::string& GetText() const { return text_; }  // UTF-8
  void SetText(const std::string& text);

 protected:
  void PaintText(PaintContext& pc, uint32_t color);

  std::string text_;
  uint32_t text_color_ = 0xFF000000;
  int font_ = -1;  // -1 = the skin's default font
  enum HAlign { kLeft, kHCenter, kRight } align_ = kHCenter;
  RECT text_padding_;
  // "multiline": long text wraps at words instead of ending in an ellipsis.
  bool multiline_ = false;
};

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_CONTROL_H_
