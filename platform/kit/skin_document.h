// A window skin as read from its XML: the <Window> element's settings, its
// fonts, and the tree of controls below it (still as tags and attributes;
// controls are built from it by the window, see control_builder.h).
#ifndef JRN_PLATFORM_KIT_SKIN_DOCUMENT_H_
#define JRN_PLATFORM_KIT_SKIN_DOCUMENT_H_

#include <string>
#include <utility>
#include <vector>

#include "platform/kit/types.h"

namespace jrn::kit {

struct FontSpec {
  int id = 0;
  std::string name;
  int size = 12;  // pixels
  bool bold = false;
  bool italic = false;
  bool is_default = false;
};

struct SkinNode {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<SkinNode> children;

  // Null when the attribute is absent.
  const std::string* Attribute(const std::string& name) const;
};

struct SkinDocument {
  static constexpr int kMaxDepth = 32;
  static constexpr int kMaxNodes = 2000;

  SIZE size;             // "size"; 0 x 0 keeps the size given at creation
  SIZE min_size;         // "mininfo"
  SIZE max_size;         // "maxinfo"; 0 = unbounded
  RECT size_box;         // "sizebox": resize borders, per edge
  RECT caption;          // "caption": drag area; bottom -1 = whole height
  bool show_shadow = false;
  std::string dpi_mode;  // kept as read; the kit follows the desktop's scale
  std::vector<FontSpec> fonts;
  SkinNode root;         // the one control element below <Window>

  // The default font (the one marked default, else the first; else a
  // built-in one).
  FontSpec DefaultFont() const;
  // The font with |id|, else the default.
  FontSpec Font(int id) const;
};

// Parses a skin. False with a message naming the problem for anything that
// is not a single <Window> with at most one root control, valid numbers,
// colours and fonts, or that goes deeper or wider than the limits above.
bool ParseSkinDocument(const std::string& xml, SkinDocument* out,
                       std::string* error);

}  // namespace jrn::kit

#endif  // JRN_PLATFORM_KIT_SKIN_DOCUMENT_H_
