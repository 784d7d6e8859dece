/*
 * Turns a skin element tree into a tree of controls, top down. Each tag goes first to the caller's
 * factory and then to the built-in tags. Attributes are applied in the node's order, and child
 * elements are built recursively and added only to controls that are containers. The first failure
 * at any depth ends the build with one error message, and the parts built so far are freed.
 */
#include "platform/kit/control_builder.h"

#include "platform/kit/button.h"
#include "platform/kit/check_box.h"
#include "platform/kit/gif_anim.h"
#include "platform/kit/menu.h"
#include "platform/kit/text_entry.h"

namespace jrn::kit {
namespace {

std::unique_ptr<Control> MakeBuiltIn(const std::string& tag) {
  // "Container" is taken as a vertical layout.
  if (tag == "VerticalLayout" || tag == "Container") return std::make_unique<Container>(true);
  if (tag == "HorizontalLayout") return std::make_unique<Container>(false);
  if (tag == "Control") return std::make_unique<Control>();
  if (tag == "Label" || tag == "Text") return std::make_unique<Label>();
  if (tag == "Button") return std::make_unique<Button>();
  if (tag == "Progress") return std::make_unique<Progress>();
  if (tag == "CheckBox") return std::make_unique<CheckBox>();
  if (tag == "Edit") return std::make_unique<TextEntry>();
  if (tag == "GifAnim") return std::make_unique<GifAnim>();
  if (tag == "Menu") return std::make_unique<Menu>();
  if (tag == "MenuElement") return std::make_unique<MenuElement>();
  return nullptr;
}

}  // namespace

std::unique_ptr<Control> BuildControls(
    const SkinNode& node, const std::function<Control*(const std::string&)>& custom,
    std::string* error) {
  // A non-null control from the custom factory is owned from here on.
  std::unique_ptr<Control> control(custom ? custom(node.tag) : nullptr);
  if (!control) control = MakeBuiltIn(node.tag);
  if (!control) {
    if (error) *error = "unknown control <" + node.tag + ">";
    return nullptr;
  }
  for (const auto& [name, value] : node.attributes) {
    // Stops at the first attribute its control refuses. Unknown attributes are accepted by the
    // base class.
    if (!control->SetAttribute(name, value)) {
      if (error) *error = "bad attribute " + name + "=\"" + value + "\" on <" + node.tag + ">";
      return nullptr;
    }
  }
  if (node.children.empty()) return control;
  auto* container = dynamic_cast<Container*>(control.get());
  if (!container) {
    if (error) *error = "<" + node.tag + "> cannot hold controls";
    return nullptr;
  }
  for (const auto& child : node.children) {
    auto built = BuildControls(child, custom, error);
    // The error was already set by the nested call; returning here frees this partial subtree.
    if (!built) return nullptr;
    container->Add(std::move(built));
  }
  return control;
}

}  // namespace jrn::kit
