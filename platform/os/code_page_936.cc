/*
 * Converts between CP936 bytes and UTF-16 through a pair of lookup tables. The tables are built
 * once, on the first conversion, from the system iconv converter, with private-use fallbacks for
 * pairs it cannot map. Each valid two-byte pair decodes to exactly one UTF-16 unit. The encode
 * table maps each unit back to the first pair that produced it. Bytes below 0x80 pass through
 * unchanged, and 0x80 and 0xFF are handled as single bytes by both directions.
 */
#include "platform/os/code_page_936.h"

#include <iconv.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace jrn::platform {
namespace {

constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE;
constexpr unsigned kFirstTrail = 0x40, kLastTrail = 0xFE;

bool IsLead(unsigned b) { return b >= kFirstLead && b <= kLastLead; }
// 0x7F is never a trail byte, so its slots in the decode table stay 0 and are never read.
bool IsTrail(unsigned b) { return b >= kFirstTrail && b <= kLastTrail && b != 0x7F; }
size_t PairIndex(unsigned lead, unsigned trail) {
  // Each lead has 0xFE - 0x40 + 1 = 191 slots, so (0x82, 0x41) gives index 191 + 1 = 192.
  return (lead - kFirstLead) * (kLastTrail - kFirstTrail + 1) + (trail - kFirstTrail);
}

// The private-use character Windows gives a pair GBK leaves open; 0 when
// the pair is not in a user-defined area (those are numbered in order).
char16_t UserDefined(unsigned lead, unsigned trail) {
  // Each of these leads gives 94 units for trails 0xA1 to 0xFE. For example, (0xAB, 0xA2) gives
  // 0xE000 + 94 + 1.
  if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1)
    return 0xE000 + (lead - 0xAA) * 94 + trail - 0xA1;
  if (lead >= 0xF8 && trail >= 0xA1) return 0xE234 + (lead - 0xF8) * 94 + trail - 0xA1;
  if (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0) {
    // Each of these leads gives 96 units for trails 0x40 to 0xA0, with 0x7F skipped. For example,
    // (0xA1, 0x80) gives 0xE4C6 + 64 - 1 = 0xE505.
    return 0xE4C6 + (lead - 0xA1) * 96 + trail - 0x40 - (trail > 0x7F ? 1 : 0);
  }
  return 0;
}

struct Tables {
  std::vector<char16_t> decode;  // by PairIndex
  std::vector<uint16_t> encode;  // by UTF-16 unit: lead << 8 | trail, 0 none
};

const Tables& Get() {
  static Tables* tables = nullptr;
  static std::once_flag once;
  // The first call builds the tables under call_once, and later calls from any thread read the
  // same finished tables.
  std::call_once(once, [] {
    auto* t = new Tables;
    t->decode.assign(PairIndex(kLastLead, kLastTrail) + 1, 0);
    t->encode.assign(0x10000, 0);
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    // A pair that neither iconv nor UserDefined maps takes the next unit counting up from here, in
    // lead-then-trail order, so it still decodes to a distinct unit.
    char16_t next_open = 0xE766;
    for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
      for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
        if (!IsTrail(trail)) continue;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        unsigned char out[8];
        char* src = in;
        char* dst = reinterpret_cast<char*>(out);
        size_t src_left = 2, dst_left = sizeof(out);
        char16_t unit = 0;
        // If iconv_open failed, every pair falls back to UserDefined or next_open.
        if (cd != reinterpret_cast<iconv_t>(-1)) {
          // Resets the converter's state so a failed earlier pair cannot affect this one.
          iconv(cd, nullptr, nullptr, nullptr, nullptr);
          if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1) &&
              sizeof(out) - dst_left == 2) {
            unit = static_cast<char16_t>(out[0] | out[1] << 8);
          }
        }
        if (unit == 0) unit = UserDefined(lead, trail);
        if (unit == 0) unit = next_open++;
        t->decode[PairIndex(lead, trail)] = unit;
        // When several pairs decode to the same unit, the first pair in loop order is the one that
        // encodes it.
        if (t->encode[unit] == 0) t->encode[unit] = static_cast<uint16_t>(lead << 8 | trail);
      }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    tables = t;
  });
  return *tables;
}

}  // namespace

std::u16string Cp936ToWide(std::string_view bytes) {
  const Tables& t = Get();
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char16_t>(b));
    } else if (b == 0x80) {
      out.push_back(0x20AC);
    } else if (b == 0xFF) {
      out.push_back(0xF8F5);
    } else if (i + 1 < bytes.size() && bytes[i + 1] != 0) {
      const unsigned trail = static_cast<unsigned char>(bytes[++i]);
      // The trail byte is consumed even when it is invalid, so 0x81 0x30 yields a single '?'.
      out.push_back(IsTrail(trail) ? t.decode[PairIndex(b, trail)] : u'?');
    } else {
      out.push_back(u'?');
    }
  }
  return out;
}

std::string WideToCp936(std::u16string_view text) {
  const Tables& t = Get();
  std::string out;
  out.reserve(text.size() * 2);
  for (const char16_t u : text) {
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u == 0x20AC) {
      out.push_back('\x80');
    } else if (u == 0xF8F5) {
      out.push_back('\xFF');
    } else if (const uint16_t code = t.encode[u]; code != 0 && IsLead(code >> 8)) {
      out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    } else {
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace jrn::platform
