/*
 * Fills a buffer of the requested size from an auto-seeded generator and hex-encodes it in lower
 * case, two digits per byte, so 16 bytes give 32 characters and 0 gives "".
 */
#include "base/random_hex.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>

#include <vector>

namespace jrn::base {

std::string RandomHex(size_t bytes) {
  CryptoPP::AutoSeededRandomPool random;
  std::vector<CryptoPP::byte> block(bytes);
  random.GenerateBlock(block.data(), block.size());
  std::string hex;
  CryptoPP::StringSource(block.data(), block.size(), true,
                         new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
  return hex;
}

}  // namespace jrn::base
