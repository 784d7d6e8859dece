// Hashes a byte string with Crypto++'s MD5, which Crypto++ only exposes in its Weak namespace when
// this macro is defined before the include, and spells the 16-byte digest as lower-case hex.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "base/md5_hex.h"

#include <cryptopp/md5.h>

namespace jrn::base {

std::string Md5Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  CryptoPP::Weak::MD5 md5;
  md5.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(bytes.data()),
                      bytes.size());
  std::string out;
  out.reserve(sizeof(digest) * 2);
  for (const CryptoPP::byte b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

}  // namespace jrn::base
