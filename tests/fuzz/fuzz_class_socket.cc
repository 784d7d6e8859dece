// The window kit's datagrams by window class. The first byte says how the
// datagram came (bit 0: with the sender's credentials, bit 1: from another
// user, bit 2: cut (MSG_TRUNC), bit 3: control cut (MSG_CTRUNC)); the rest is
// the datagram as the receiver's 24-byte buffer would hold it. Only a whole
// datagram from the own user with a message peers may send is dispatched,
// with the fields it carries; what the sender encodes decodes back the same.
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "platform/kit/class_socket.h"
#include "tests/fuzz/fuzz_support.h"

using namespace jrn::kit;

namespace {

constexpr uid_t kOwnUid = 1000;

struct Fields {
  uint32_t message;
  uint32_t reserved;
  uint64_t wparam;
  int64_t lparam;
};

// The fields read straight from the bytes' documented layout.
Fields Read(const uint8_t* bytes) {
  Fields f;
  std::memcpy(&f.message, bytes, 4);
  std::memcpy(&f.reserved, bytes + 4, 4);
  std::memcpy(&f.wparam, bytes + 8, 8);
  std::memcpy(&f.lparam, bytes + 16, 8);
  return f;
}

bool PeersMaySend(uint32_t message) { return message >= WM_USER && message != WM_MENUCLICK; }

// What a refused datagram must leave as it was.
const ClassMessage kUntouched{0x5A5A5A5A, 0xA5A5A5A5, -0x5A5A5A5A};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t how = data[0];
  const uint8_t* datagram = data + 1;
  const size_t length = size - 1;

  // What the receive would have given: the buffer keeps the first 24 bytes,
  // the rest of it is left as it was.
  uint8_t buffer[kClassDatagramSize];
  std::memset(buffer, 0xCC, sizeof(buffer));
  std::memcpy(buffer, datagram, std::min(length, sizeof(buffer)));
  ReceivedClassDatagram received{buffer, length, 0, std::nullopt};
  if (how & 1) received.sender_uid = (how & 2) ? kOwnUid + 1 + data[size - 1] : kOwnUid;
  if (how & 4) received.flags |= MSG_TRUNC;
  if (how & 8) received.flags |= MSG_CTRUNC;

  ClassMessage got = kUntouched;
  const bool accepted = DecodeClassDatagram(received, kOwnUid, &got);
  const Fields f = Read(buffer);
  const bool expected = (how & 1) && !(how & 2) && !(how & 12) &&
                        length == kClassDatagramSize && PeersMaySend(f.message);
  FUZZ_CHECK(accepted == expected);
  if (!accepted) {
    FUZZ_CHECK(got == kUntouched);
  } else {
    FUZZ_CHECK(got.message == f.message);
    FUZZ_CHECK(got.wparam == f.wparam);
    FUZZ_CHECK(got.lparam == f.lparam);
    // Sent again, it is the same datagram but for the reserved bytes,
    // which the sender writes as zeros.
    const auto again = EncodeClassDatagram(got);
    uint8_t expected_bytes[kClassDatagramSize];
    std::memcpy(expected_bytes, buffer, sizeof(buffer));
    std::memset(expected_bytes + 4, 0, 4);
    FUZZ_CHECK(std::memcmp(again.data(), expected_bytes, sizeof(expected_bytes)) == 0);
  }

  // Round trip: any message the sender may be given, from the input's
  // bytes (the buffer), encoded and received whole from the own user.
  const ClassMessage sent{f.message, static_cast<WPARAM>(f.wparam),
                          static_cast<LPARAM>(f.lparam)};
  const auto encoded = EncodeClassDatagram(sent);
  const Fields e = Read(encoded.data());
  FUZZ_CHECK(e.message == f.message && e.reserved == 0 && e.wparam == f.wparam &&
             e.lparam == f.lparam);
  ClassMessage back = kUntouched;
  const bool heard = DecodeClassDatagram({encoded.data(), encoded.size(), 0, kOwnUid},
                                         kOwnUid, &back);
  FUZZ_CHECK(heard == PeersMaySend(sent.message));
  FUZZ_CHECK(heard ? back == sent : back == kUntouched);

  // The same datagram, whole, is refused when anything about its coming is
  // wrong: no credentials, another user, a cut datagram or cut control data,
  // or a length other than its own.
  const ReceivedClassDatagram refused[] = {
      {encoded.data(), encoded.size(), 0, std::nullopt},
      {encoded.data(), encoded.size(), 0, kOwnUid + 1},
      {encoded.data(), encoded.size(), 0, static_cast<uid_t>(0)},
      {encoded.data(), encoded.size(), MSG_TRUNC, kOwnUid},
      {encoded.data(), encoded.size(), MSG_CTRUNC, kOwnUid},
      {encoded.data(), encoded.size() - 1, 0, kOwnUid},
      {encoded.data(), encoded.size() + 1 + length, 0, kOwnUid},
      {nullptr, encoded.size(), 0, kOwnUid},
  };
  for (const auto& r : refused) {
    ClassMessage none = kUntouched;
    FUZZ_CHECK(!DecodeClassDatagram(r, kOwnUid, &none));
    FUZZ_CHECK(none == kUntouched);
  }
  return 0;
}
