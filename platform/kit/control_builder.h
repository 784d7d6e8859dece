// Kit-internal: builds controls from a skin's element tree.
#ifndef JRN_PLATFORM_KIT_CONTROL_BUILDER_H_
#define JRN_PLATFORM_KIT_CONTROL_BUILDER_H_

#include <functional>
#include <memory>
#include <string>

#include "platform/kit/control.h"
#include "platform/kit/skin_document.h"

namespace jrn::kit {

// |custom| is asked first for each tag and may return null. Null with
// |error| set for an unknown tag, a bad attribute value, or children under
// a control that is not a container.
std::unique_ptr<Control> BuildControls(
    const SkinNode& node, const std::function<Control*(const std::string&)>& custom,
    std::string* error);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_CONTROL_BUILDER_H_
