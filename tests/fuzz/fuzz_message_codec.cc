// The bridge's process-message codec: any serialized "av" from another
// process decodes within the depth limit, and what it gives encodes and
// decodes back the same.
#include <glib.h>

#include <cmath>

#include "platform/engine/webkit/codec/message_codec.h"
#include "tests/fuzz/fuzz_support.h"

using namespace jrn::engine;

namespace {

// Depth of lists and dictionaries; false when a double is NaN (which no
// comparison finds equal to itself).
bool Walk(const Value& v, int depth, int* max_depth) {
  if (depth > *max_depth) *max_depth = depth;
  switch (v.type()) {
    case VTYPE_DOUBLE:
      return !std::isnan(v.GetDouble());
    case VTYPE_LIST: {
      bool ok = true;
      for (const Value& e : v.GetList().values()) ok = Walk(e, depth + 1, max_depth) && ok;
      return ok;
    }
    case VTYPE_DICTIONARY: {
      bool ok = true;
      for (const auto& [k, e] : v.GetDictionary().members()) ok = Walk(e, depth + 1, max_depth) && ok;
      return ok;
    }
    default:
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GBytes* bytes = g_bytes_new(data, size);
  GVariant* parameters = g_variant_ref_sink(
      g_variant_new_from_bytes(G_VARIANT_TYPE("av"), bytes, FALSE));
  g_bytes_unref(bytes);
  const ListValue list = DecodeList(parameters);
  g_variant_unref(parameters);

  int depth = 0;
  bool comparable = true;
  for (const Value& v : list.values()) comparable = Walk(v, 1, &depth) && comparable;
  FUZZ_CHECK(depth <= kMaxValueDepth + 1);

  GVariant* encoded = g_variant_ref_sink(EncodeList(list));
  const ListValue again = DecodeList(encoded);
  g_variant_unref(encoded);
  if (comparable) FUZZ_CHECK(again == list);
  return 0;
}
