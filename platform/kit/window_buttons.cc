// The window base's default answer to clicks and hovering: buttons.
#include "platform/kit/button.h"
#include "platform/kit/check_box.h"
#include "platform/kit/window.h"

namespace jrn::kit {

// Only an enabled, visible Button reports a click. A CheckBox is toggled before the notification,
// so Notify already sees the new state.
void WindowImplBase::OnControlClick(Control* control) {
  auto* button = dynamic_cast<Button*>(control);
  if (!button || !button->IsEnabled() || !button->IsVisible()) return;
  if (auto* box = dynamic_cast<CheckBox*>(button)) box->SetChecked(!box->IsChecked());
  Notification n;
  n.type = "click";
  n.sender = button;
  Notify(n);
}

// Unlights the previous Button, then keeps |control| only if it is a Button (null otherwise) and
// lights it; non-buttons therefore clear the hot control.
void WindowImplBase::OnControlHover(Control* control) {
  if (auto* old = dynamic_cast<Button*>(hot_control_)) old->SetHot(false);
  hot_control_ = dynamic_cast<Button*>(control);
  if (auto* now = dynamic_cast<Button*>(hot_control_)) now->SetHot(true);
}

}  // namespace jrn::kit
