/*
 * Turns skin XML text into a SkinDocument. ParseSkinDocument has pugixml parse the buffer and
 * checks that the top element is <Window>. A Reader then reads the window's attributes and its
 * Font children, and converts the single remaining element into a tree of SkinNode tags and
 * attributes. The Reader holds the caller's error string and one element counter that the whole
 * recursive conversion shares, so the size limit covers the entire tree rather than one branch.
 * The result is built in a local document and copied to the caller only on success; font lookups
 * fall back to the default font, and that falls back to a built-in one.
 */
#include "platform/kit/skin_document.h"

#include <pugixml.hpp>

#include "platform/kit/skin_values.h"

namespace jrn::kit {
namespace {

// The error pointer may be null, in which case failures only return false; |nodes| keeps counting
// across every Convert call of one parse.
struct Reader {
  std::string* error;
  int nodes = 0;

  bool Fail(const std::string& why) {
    if (error) *error = why;
    return false;
  }

  // Copies the tag, every attribute in document order (duplicates included), and element children
  // only, so text and comments are dropped. The root control comes in at depth 1, so 32 nested
  // levels pass and a 33rd fails; the counter is bumped before the element is copied, so the
  // 2001st element fails.
  bool Convert(const pugi::xml_node& xml, SkinNode* out, int depth) {
    if (depth > SkinDocument::kMaxDepth) return Fail("skin nests too deep");
    if (++nodes > SkinDocument::kMaxNodes) return Fail("skin has too many elements");
    out->tag = xml.name();
    for (const auto& a : xml.attributes())
      out->attributes.emplace_back(a.name(), a.value());
    for (const auto& child : xml.children()) {
      if (child.type() != pugi::node_element) continue;
      // The child is constructed in place before recursing into it; on failure a partial tree is
      // left behind, but ParseSkinDocument discards the whole document then.
      out->children.emplace_back();
      if (!Convert(child, &out->children.back(), depth + 1)) return false;
    }
    return true;
  }

  // Attributes with other names are ignored. A size outside 1..512 fails even though ParseInt has
  // already stored it, and one bad font fails the whole skin.
  bool ReadFont(const pugi::xml_node& xml, FontSpec* font) {
    for (const auto& a : xml.attributes()) {
      std::string n = a.name();
      bool ok = true;
      if (n == "id") ok = ParseInt(a.value(), &font->id);
      else if (n == "name") font->name = a.value();
      else if (n == "size") ok = ParseInt(a.value(), &font->size) && font->size > 0 && font->size <= 512;
      else if (n == "bold") ok = ParseBool(a.value(), &font->bold);
      else if (n == "italic") ok = ParseBool(a.value(), &font->italic);
      else if (n == "default") ok = ParseBool(a.value(), &font->is_default);
      if (!ok) return Fail("bad Font attribute " + n + "=\"" + a.value() + "\"");
    }
    return true;
  }

  bool ReadWindow(const pugi::xml_node& xml, SkinDocument* doc) {
    for (const auto& a : xml.attributes()) {
      std::string n = a.name();
      bool ok = true;
      // Each recognised attribute must parse completely; "dpi" is stored as text without any
      // check.
      if (n == "size") ok = ParseSize(a.value(), &doc->size);
      else if (n == "mininfo") ok = ParseSize(a.value(), &doc->min_size);
      else if (n == "maxinfo") ok = ParseSize(a.value(), &doc->max_size);
      else if (n == "sizebox") ok = ParseRect(a.value(), &doc->size_box);
      else if (n == "caption") ok = ParseRect(a.value(), &doc->caption);
      else if (n == "showshadow") ok = ParseBool(a.value(), &doc->show_shadow);
      else if (n == "dpi") doc->dpi_mode = a.value();
      if (!ok) return Fail("bad Window attribute " + n + "=\"" + a.value() + "\"");
    }
    // Checked only after all attributes are read; absent attributes stay 0 x 0 and pass.
    if (doc->size.cx < 0 || doc->size.cy < 0 || doc->min_size.cx < 0 ||
        doc->min_size.cy < 0 || doc->max_size.cx < 0 || doc->max_size.cy < 0)
      return Fail("negative window size");
    // Fonts keep document order, which decides which one Font() finds first; <Default> and <Image>
    // are skipped, and every other element counts as the root control.
    bool have_root = false;
    for (const auto& child : xml.children()) {
      if (child.type() != pugi::node_element) continue;
      std::string tag = child.name();
      if (tag == "Font") {
        FontSpec font;
        if (!ReadFont(child, &font)) return false;
        doc->fonts.push_back(font);
      } else if (tag == "Default" || tag == "Image") {
        // Class defaults and image lists are not used by our skins.
      } else {
        if (have_root) return Fail("skin has more than one root control");
        have_root = true;
        if (!Convert(child, &doc->root, 1)) return false;
      }
    }
    if (!have_root) return Fail("skin has no root control");
    return true;
  }
};

}  // namespace

// Linear search that returns the first match, so with duplicate names the earlier attribute wins.
// The pointer aims into |attributes| and stays valid only while that vector is unchanged.
const std::string* SkinNode::Attribute(const std::string& name) const {
  for (const auto& a : attributes)
    if (a.first == name) return &a.second;
  return nullptr;
}

// For fonts [A, B(default)] the result is B; for [A, B] it is A; with no fonts it is "Sans" with
// FontSpec's defaults (id 0, size 12).
FontSpec SkinDocument::DefaultFont() const {
  for (const auto& f : fonts)
    if (f.is_default) return f;
  if (!fonts.empty()) return fonts.front();
  FontSpec f;
  f.name = "Sans";
  return f;
}

// The first font with a matching id wins; an unknown id, e.g. 7 when only ids 0 and 1 exist, gives
// DefaultFont().
FontSpec SkinDocument::Font(int id) const {
  for (const auto& f : fonts)
    if (f.id == id) return f;
  return DefaultFont();
}

bool ParseSkinDocument(const std::string& xml, SkinDocument* out,
                       std::string* error) {
  pugi::xml_document doc;
  pugi::xml_parse_result result =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    if (error) *error = std::string("skin is not well-formed XML: ") + result.description();
    return false;
  }
  pugi::xml_node window = doc.document_element();
  if (std::string(window.name()) != "Window") {
    if (error) *error = "skin's top element is not <Window>";
    return false;
  }
  // |out| is written only after everything has parsed, so on failure it keeps its previous
  // contents.
  SkinDocument parsed;
  Reader reader{error};
  if (!reader.ReadWindow(window, &parsed)) return false;
  *out = std::move(parsed);
  return true;
}

}  // namespace jrn::kit
