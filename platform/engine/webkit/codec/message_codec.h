// Process messages as GVariant parameters of WebKit user messages. A list
// is "av"; each element holds b, i, d, s, ay, a{sv}, av, or "()" for null.
// Decoding accepts anything: an element of another type, or nested deeper
// than kMaxDepth, becomes null; parameters that are not "av" give an empty
// list.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_CODEC_MESSAGE_CODEC_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_CODEC_MESSAGE_CODEC_H_

#include <glib.h>

#include "platform/engine/process_message.h"
#include "platform/engine/value.h"

namespace jrn::engine {

constexpr int kMaxValueDepth = 32;

// A floating reference, ready for webkit_user_message_new.
GVariant* EncodeList(const ListValue& list);
ListValue DecodeList(GVariant* parameters);

// A library message from a renderer frame: the sending frame as the web
// process saw it, then the list.
inline constexpr char kFramedMessageType[] = "(ibssav)";
GVariant* EncodeFramedMessage(const MessageSender& sender, const ListValue& list);
// False, and nothing filled, when |parameters| are of another type.
bool DecodeFramedMessage(GVariant* parameters, MessageSender* sender, ListValue* list);

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_CODEC_MESSAGE_CODEC_H_
