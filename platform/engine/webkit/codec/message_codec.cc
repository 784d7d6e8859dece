/*
 * Converts engine Value trees to GVariant and back for WebKit user messages. Encoding maps each
 * Value type to one GVariant type, boxes list elements in "v" inside "av", and writes dictionaries
 * as "a{sv}". A depth counter grows by one per nesting level, and anything past kMaxValueDepth or
 * of an unhandled type becomes the empty tuple "()". Decoding tests the GVariant type and takes
 * the first branch that matches, so "()" and any other type come back as a null Value. Framed
 * messages put the sender fields and the encoded list into one tuple.
 */
#include "platform/engine/webkit/codec/message_codec.h"

#include <string>

namespace jrn::engine {

namespace {

// Declared ahead because list and value encoding call each other.
GVariant* EncodeValue(const Value& value, int depth);

// The list keeps its caller's depth and its elements sit one level deeper; the builder takes each
// floating element reference, so nothing is unreffed here.
GVariant* EncodeListAt(const ListValue& list, int depth) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
  for (const Value& v : list.values()) {
    g_variant_builder_add(&builder, "v", EncodeValue(v, depth + 1));
  }
  return g_variant_builder_end(&builder);
}

GVariant* EncodeValue(const Value& value, int depth) {
  // The root is depth 0, so levels 0 to 32 are encoded. With 34 nested lists, the list at depth 33
  // is written as "()" and decodes to null.
  if (depth > kMaxValueDepth) return g_variant_new_tuple(nullptr, 0);
  switch (value.type()) {
    case VTYPE_BOOL: return g_variant_new_boolean(value.GetBool());
    case VTYPE_INT: return g_variant_new_int32(value.GetInt());
    case VTYPE_DOUBLE: return g_variant_new_double(value.GetDouble());
    case VTYPE_STRING: {
      const std::string& s = value.GetString();
      // GVariant strings must be valid UTF-8, so invalid byte runs are replaced by
      // g_utf8_make_valid before the string is built.
      if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
        return g_variant_new_string(s.c_str());
      }
      gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
      GVariant* r = g_variant_new_string(fixed);
      g_free(fixed);
      return r;
    }
    case VTYPE_BINARY: {
      const auto& bytes = value.GetBinary();
      return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    }
    case VTYPE_DICTIONARY: {
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
      for (const auto& [key, member] : value.GetDictionary().members()) {
        // Keys are repaired the same way. Two keys that differ only in invalid bytes can end up as
        // the same string, so one "a{sv}" can hold a key twice.
        gchar* k = g_utf8_make_valid(key.data(), static_cast<gssize>(key.size()));
        g_variant_builder_add(&builder, "{sv}", k, EncodeValue(member, depth + 1));
        g_free(k);
      }
      return g_variant_builder_end(&builder);
    }
    case VTYPE_LIST: return EncodeListAt(value.GetList(), depth);
    default: return g_variant_new_tuple(nullptr, 0);
  }
}

Value DecodeValue(GVariant* v, int depth);

ListValue DecodeListAt(GVariant* v, int depth) {
  ListValue list;
  // Anything other than "av", including null, yields an empty list. Both the child and its unboxed
  // variant are new references and are released after decoding.
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE("av"))) return list;
  const gsize n = g_variant_n_children(v);
  for (gsize i = 0; i < n; ++i) {
    GVariant* boxed = g_variant_get_child_value(v, i);
    GVariant* inner = g_variant_get_variant(boxed);
    list.Append(DecodeValue(inner, depth + 1));
    g_variant_unref(inner);
    g_variant_unref(boxed);
  }
  return list;
}

Value DecodeValue(GVariant* v, int depth) {
  // A null pointer or too much depth yields a null Value rather than a partial one.
  if (!v || depth > kMaxValueDepth) return Value();
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) return Value::Bool(g_variant_get_boolean(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return Value::Int(g_variant_get_int32(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) return Value::Double(g_variant_get_double(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
    gsize length = 0;
    const gchar* s = g_variant_get_string(v, &length);
    return Value::String(std::string(s, length));
  }
  // "ay", the same type the encoder writes for binary values.
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BYTESTRING)) {
    gsize n = 0;
    const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(v, &n, 1));
    return Value::Binary(std::vector<uint8_t>(data, data + n));
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE("a{sv}"))) {
    DictionaryValue dict;
    const gsize n = g_variant_n_children(v);
    for (gsize i = 0; i < n; ++i) {
      const gchar* key = nullptr;
      GVariant* member = nullptr;
      // "&s" borrows the key from |v| without copying it; |member| is a new reference, released
      // after its value is decoded.
      g_variant_get_child(v, i, "{&sv}", &key, &member);
      dict.Set(key, DecodeValue(member, depth + 1));
      g_variant_unref(member);
    }
    return Value::Dictionary(std::move(dict));
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE("av"))) return Value::List(DecodeListAt(v, depth));
  return Value();
}

}  // namespace

GVariant* EncodeList(const ListValue& list) { return EncodeListAt(list, 0); }

ListValue DecodeList(GVariant* parameters) { return DecodeListAt(parameters, 0); }

// Returns a floating reference like EncodeList. "@av" embeds the list variant as it is.
GVariant* EncodeFramedMessage(const MessageSender& sender, const ListValue& list) {
  return g_variant_new("(ibss@av)", sender.frame_id, sender.is_main_frame ? TRUE : FALSE,
                       sender.origin.c_str(), sender.top_origin.c_str(), EncodeListAt(list, 0));
}

bool DecodeFramedMessage(GVariant* parameters, MessageSender* sender, ListValue* list) {
  // The type is checked first, because g_variant_get with a format that does not match is an
  // error. On a mismatch, |sender| and |list| stay untouched.
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kFramedMessageType))) {
    return false;
  }
  gint32 frame_id = 0;
  gboolean is_main = FALSE;
  const gchar* origin = nullptr;
  const gchar* top_origin = nullptr;
  GVariant* values = nullptr;
  // The origins are borrowed from |parameters| and copied into the strings below while it is still
  // alive; |values| is a new reference.
  g_variant_get(parameters, "(ib&s&s@av)", &frame_id, &is_main, &origin, &top_origin, &values);
  sender->frame_id = frame_id;
  sender->is_main_frame = is_main != FALSE;
  sender->origin = origin;
  sender->top_origin = top_origin;
  *list = DecodeListAt(values, 0);
  g_variant_unref(values);
  return true;
}

}  // namespace jrn::engine
