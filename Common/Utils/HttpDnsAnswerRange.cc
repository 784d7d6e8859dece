/*
 * Sorts an HttpDNS answer into public, local or refused by parsing it into a 32-bit number and
 * testing prefix masks, checking refused ranges before local ones. HttpDnsAnswerAllowed turns that
 * class into a yes or no using the deployment's allow-local flag.
 */
#include "Common/Utils/HttpDnsAnswerRange.h"

#include <cstdint>

#include "Common/Utils/DNSUtils.h"

namespace {

// The dotted text as a number; leading zeros are decimal, as PlainIPv4
// reads them.
bool ParseIPv4(const std::string& text, uint32_t* out) {
  if (!CDNSUtils::IsIPv4Address(StringA(text))) return false;
  uint32_t value = 0;
  uint32_t group = 0;
  for (char c : text) {
    if (c == '.') {
      value = (value << 8) | group;
      group = 0;
    } else {
      group = group * 10 + static_cast<uint32_t>(c - '0');
    }
  }
  *out = (value << 8) | group;
  return true;
}

bool In(uint32_t address, uint32_t network, int prefix) {
  const uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
  return (address & mask) == network;
}

}  // namespace

HttpDnsAnswerRange ClassifyHttpDnsAnswer(const std::string& address) {
  uint32_t value = 0;
  if (!ParseIPv4(address, &value)) return HttpDnsAnswerRange::kRefused;
  if (In(value, 0x00000000, 8) || In(value, 0xA9FE0000, 16) || In(value, 0xE0000000, 4) ||
      In(value, 0xF0000000, 4)) {
    return HttpDnsAnswerRange::kRefused;
  }
  if (In(value, 0x7F000000, 8) || In(value, 0x0A000000, 8) || In(value, 0xAC100000, 12) ||
      In(value, 0xC0A80000, 16) || In(value, 0x64400000, 10)) {
    return HttpDnsAnswerRange::kLocal;
  }
  return HttpDnsAnswerRange::kPublic;
}

bool HttpDnsAnswerAllowed(const std::string& address, bool allow_local) {
  switch (ClassifyHttpDnsAnswer(address)) {
    case HttpDnsAnswerRange::kPublic:
      return true;
    case HttpDnsAnswerRange::kLocal:
      return allow_local;
    case HttpDnsAnswerRange::kRefused:
      return false;
  }
  return false;
}
