// The VS_VERSIONINFO tree: each node is wLength, wValueLength, wType, a
// zero-terminated UTF-16 key, padding to 32 bits, the value, padding, then
// its children, each starting on a 32-bit boundary of the block.
#include "platform/os/version_resource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/os/ascii_case.h"

namespace jrn::platform {
namespace {

// Rounds up to a multiple of four: 5 becomes 8 and 8 stays 8.
constexpr size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

// Little-endian read; callers keep at + 2 within the block.
uint16_t ReadU16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Byte offsets of one parsed node, with value_at, value_bytes and children_at clamped to the
// node's end so later reads stay inside it.
struct Node {
  size_t start = 0, end = 0;
  std::u16string key;
  uint16_t value_length = 0;  // as stored: units for texts, bytes otherwise
  bool is_text = false;
  size_t value_at = 0, value_bytes = 0;
  size_t children_at = 0;
};

std::optional<Node> ParseNode(const std::vector<uint8_t>& b, size_t at, size_t limit) {
  // The three 16-bit header fields need six bytes.
  if (at + 6 > limit) return std::nullopt;
  const uint16_t length = ReadU16(b, at);
  // A length under 6 or one past the parent rejects the node; Children treats that as the end of
  // the sibling list.
  if (length < 6 || at + length > limit) return std::nullopt;
  Node node;
  node.start = at;
  node.end = at + length;
  node.value_length = ReadU16(b, at + 2);
  node.is_text = ReadU16(b, at + 4) == 1;
  size_t p = at + 6;
  // The key must end with a zero unit inside the node, otherwise the node is rejected.
  while (true) {
    if (p + 2 > node.end) return std::nullopt;
    const char16_t c = ReadU16(b, p);
    p += 2;
    if (c == 0) break;
    node.key.push_back(c);
  }
  // Clamping lets a node with a short or missing value parse with zero value bytes instead of
  // failing.
  node.value_at = std::min(Align4(p), node.end);
  // Example: a text value of 5 units gives 10 bytes; a binary Translation of 4 bytes stays 4.
  const size_t wanted = node.is_text ? size_t{node.value_length} * 2 : node.value_length;
  node.value_bytes = std::min(wanted, node.end - node.value_at);
  node.children_at = std::min(Align4(node.value_at + node.value_bytes), node.end);
  return node;
}

std::vector<Node> Children(const std::vector<uint8_t>& b, const Node& parent) {
  std::vector<Node> out;
  size_t at = parent.children_at;
  // Each sibling starts at the next 32-bit boundary after the previous one ends; the first bad
  // header ends the list and keeps the siblings found so far.
  while (at + 6 <= parent.end) {
    const auto child = ParseNode(b, at, parent.end);
    if (!child) break;
    out.push_back(*child);
    at = Align4(child->end);
  }
  return out;
}

std::optional<Node> Root(const std::vector<uint8_t>& block) {
  auto root = ParseNode(block, 0, block.size());
  // A block whose root key is not VS_VERSION_INFO gives no node, so every query on it fails.
  if (!root || root->key != u"VS_VERSION_INFO") return std::nullopt;
  return root;
}

// Follows a backslash-separated path from the root, matching each segment against child keys with
// ASCII case folding; the first match wins. Repeated backslashes are skipped, so "" and "\\" both
// give the root.
std::optional<Node> Walk(const std::vector<uint8_t>& block, const std::u16string& path) {
  auto node = Root(block);
  size_t i = 0;
  while (node && i < path.size()) {
    while (i < path.size() && path[i] == u'\\') ++i;
    if (i == path.size()) break;
    const size_t next = path.find(u'\\', i);
    const std::u16string name = path.substr(i, next == std::u16string::npos ? std::u16string::npos : next - i);
    i = next == std::u16string::npos ? path.size() : next;
    std::optional<Node> found;
    for (const Node& child : Children(block, *node)) {
      if (EqualsIgnoringAsciiCase(child.key, name)) {
        found = child;
        break;
      }
    }
    // A segment with no matching child ends the walk with no node.
    node = found;
  }
  return node;
}

// Appends a node; |children| appends the children at the right place.
template <typename Children>
void WriteNode(std::vector<uint8_t>& out, const std::u16string& key, bool is_text,
               uint16_t value_length, const void* value, size_t value_bytes,
               Children&& children) {
  // Each node starts on a 32-bit boundary of the output, padded with zero bytes.
  out.resize(Align4(out.size()));
  const size_t start = out.size();
  auto put16 = [&out](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(0);  // wLength, set below
  put16(value_length);
  put16(is_text ? 1 : 0);
  for (const char16_t c : key) put16(c);
  put16(0);
  // Pads after the key only; children follow the value directly here, because each child pads
  // itself when it starts.
  out.resize(Align4(out.size()));
  const auto* v = static_cast<const uint8_t*>(value);
  out.insert(out.end(), v, v + value_bytes);
  children();
  const size_t length = out.size() - start;
  // wLength covers the node and its children but not the padding before the next sibling.
  out[start] = static_cast<uint8_t>(length);
  out[start + 1] = static_cast<uint8_t>(length >> 8);
}

void NoChildren() {}

}  // namespace

std::vector<uint8_t> BuildVersionBlock(const VersionBlockSpec& spec) {
  std::vector<uint8_t> out;
  // The root value is the 52 raw bytes of spec.fixed.
  WriteNode(out, u"VS_VERSION_INFO", false, sizeof(VS_FIXEDFILEINFO), &spec.fixed,
            sizeof(VS_FIXEDFILEINFO), [&] {
    if (!spec.tables.empty()) {
      WriteNode(out, u"StringFileInfo", true, 0, nullptr, 0, [&] {
        for (const auto& table : spec.tables) {
          char key[9];
          // Language then code page as eight upper-case hex digits: 0x0409 and 1200 (0x04B0) give
          // "040904B0".
          std::snprintf(key, sizeof(key), "%04X%04X", table.language, table.code_page);
          const std::u16string table_key(key, key + 8);
          WriteNode(out, table_key, true, 0, nullptr, 0, [&] {
            for (const auto& [name, text] : table.strings) {
              // The terminating zero is stored and counted: "1.0" gives a value length of 4 units
              // and 8 bytes.
              const std::u16string value = text + u'\0';
              WriteNode(out, name, true, static_cast<uint16_t>(value.size()), value.data(),
                        value.size() * 2, NoChildren);
            }
          });
        }
      });
    }
    if (spec.with_translation) {
      // Each table's language and code page, as little-endian 16-bit pairs in table order; with no
      // tables this is empty, so a later query for Translation fails.
      std::vector<uint8_t> pairs;
      for (const auto& table : spec.tables) {
        for (const uint16_t v : {table.language, table.code_page}) {
          pairs.push_back(static_cast<uint8_t>(v));
          pairs.push_back(static_cast<uint8_t>(v >> 8));
        }
      }
      WriteNode(out, u"VarFileInfo", true, 0, nullptr, 0, [&] {
        WriteNode(out, u"Translation", false, static_cast<uint16_t>(pairs.size()), pairs.data(),
                  pairs.size(), NoChildren);
      });
    }
  });
  return out;
}

bool VerQueryValue(const std::vector<uint8_t>& block, const std::u16string& sub_block,
                   const void** value, uint32_t* length, bool* is_text) {
  if (value == nullptr || length == nullptr) return false;
  const auto node = Walk(block, sub_block);
  // An empty value counts as missing, so a node with only children, such as \StringFileInfo, gives
  // false.
  if (!node || node->value_bytes == 0) return false;
  if (is_text) *is_text = node->is_text;
  *value = block.data() + node->value_at;
  *length = static_cast<uint32_t>(node->is_text ? node->value_bytes / 2 : node->value_bytes);
  return true;
}

std::vector<std::u16string> StringTableKeys(const std::vector<uint8_t>& block) {
  std::vector<std::u16string> keys;
  // Keys are returned as stored, not case-folded; no StringFileInfo gives an empty list.
  const auto node = Walk(block, u"\\StringFileInfo");
  if (!node) return keys;
  for (const Node& table : Children(block, *node)) keys.push_back(table.key);
  return keys;
}

}  // namespace jrn::platform
