// The skin archive, its XML and its value readers. The first byte picks
// the reader: 0 archive (every .xml entry parsed too), 1 skin XML,
// otherwise the value readers.
#include <charconv>
#include <string>
#include <vector>

#include "platform/kit/skin_archive.h"
#include "platform/kit/skin_document.h"
#include "platform/kit/skin_values.h"
#include "tests/fuzz/fuzz_support.h"

using namespace jrn::kit;

namespace {

// Counts this node and every node below it, raising |max_depth| to the deepest level reached;
// ParseXml starts the root at depth 1.
int CountNodes(const SkinNode& node, int depth, int* max_depth) {
  if (depth > *max_depth) *max_depth = depth;
  int n = 1;
  for (const SkinNode& child : node.children) n += CountNodes(child, depth + 1, max_depth);
  return n;
}

// A refused document must say why; an accepted one must stay within SkinDocument's node-count and
// depth limits.
void ParseXml(const std::string& xml) {
  SkinDocument doc;
  std::string error;
  if (!ParseSkinDocument(xml, &doc, &error)) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  int depth = 0;
  FUZZ_CHECK(CountNodes(doc.root, 1, &depth) <= SkinDocument::kMaxNodes);
  FUZZ_CHECK(depth <= SkinDocument::kMaxDepth);
}

// Whatever ParseInt accepts is a plain decimal number in range.
void CheckInt(const std::string& text) {
  int v = 0;
  if (!ParseInt(text, &v)) return;
  FUZZ_CHECK(v >= -1000000 && v <= 1000000);
  // Blanks around the number are allowed; what remains, less one leading '+', must read back
  // through std::from_chars as the same value, so " +42\n" trims to "+42", then "42", giving 42.
  size_t b = text.find_first_not_of(" \t\r\n");
  size_t e = text.find_last_not_of(" \t\r\n");
  // If ParseInt accepted all-blank text, b would be npos; this check stops the run before substr
  // and t[0] use it.
  FUZZ_CHECK(b != std::string::npos);
  std::string t = text.substr(b, e - b + 1);
  if (t[0] == '+') t.erase(0, 1);
  long parsed = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), parsed);
  FUZZ_CHECK(ec == std::errc() && end == t.data() + t.size() && parsed == v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no selector byte.
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Selector 0: the rest is an archive, and every listed entry must read back while the entry
  // count, each entry's size and the total stay within SkinArchive's limits.
  if (data[0] == 0) {
    std::string error;
    auto archive = SkinArchive::Open(rest.data(), rest.size(), &error);
    if (!archive) {
      FUZZ_CHECK(!error.empty());
      return 0;
    }
    const auto names = archive->Names();
    FUZZ_CHECK(names.size() <= SkinArchive::kMaxEntries);
    uint64_t total = 0;
    for (const std::string& name : names) {
      std::vector<uint8_t> bytes;
      FUZZ_CHECK(archive->Read(name, &bytes));
      FUZZ_CHECK(bytes.size() <= SkinArchive::kMaxEntrySize);
      total += bytes.size();
      // Only names longer than ".xml" and ending in it are parsed as skin XML, so an entry named
      // just ".xml" is skipped.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
        ParseXml(std::string(bytes.begin(), bytes.end()));
    }
    FUZZ_CHECK(total <= SkinArchive::kMaxTotalSize);
  } else if (data[0] == 1) {
    ParseXml(rest);
  } else {
    // Other selectors feed the same text to every value reader; only ParseInt's result is checked,
    // and the rest are run for crashes alone.
    CheckInt(rest);
    uint32_t colour;
    ParseColor(rest, &colour);
    RECT r;
    ParseRect(rest, &r);
    SIZE s;
    ParseSize(rest, &s);
    bool b;
    ParseBool(rest, &b);
  }
  return 0;
}
