// HttpDNS answers, through the resolver's own request.
#include <arpa/inet.h>

#include <string>

#include "Common/Utils/DNSUtils.h"
#include "tests/fuzz/service_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::AnswerEveryRequest(std::string(reinterpret_cast<const char*>(data), size), "");
  const StringA address = CDNSUtils::GetHttpDNS(StringA("api.test"));
  if (address.IsEmpty()) return 0;
  // Only a literal IPv4 address comes out, in the plain form libcurl's
  // pinning accepts (no leading zeros).
  in_addr parsed{};
  FUZZ_CHECK(inet_pton(AF_INET, address.str().c_str(), &parsed) == 1);
  char plain[INET_ADDRSTRLEN] = {};
  FUZZ_CHECK(inet_ntop(AF_INET, &parsed, plain, sizeof(plain)) != nullptr);
  FUZZ_CHECK(address.str() == plain);
  return 0;
}
