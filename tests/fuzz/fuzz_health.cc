// Domain health answers: the body's timestamp and the "healthcheck" header.
// Input: the body, then the header value, cut by "\n--\n"; a header value
// "=" stands for the right token of the body.
#include <charconv>
#include <string>

#include "Common/Utils/DNSUtils.h"
#include "tests/fuzz/service_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  const auto parts = fuzz::Split(data, size, 2);
  const StringA timestamp = CDNSUtils::GetDomainTimeStamp(StringA(parts[0]));
  if (!timestamp.IsEmpty()) {
    // A whole signed 64-bit decimal number, nothing else.
    long long v = 0;
    const std::string& t = timestamp.str();
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    FUZZ_CHECK(ec == std::errc() && end == t.data() + t.size());
    FUZZ_CHECK(std::to_string(v) == t);
  }
  const bool right_token = parts[1] == "=";
  std::string token = right_token && !timestamp.IsEmpty()
                          ? CDNSUtils::MakeHealthToken(timestamp).str()
                          : parts[1];
  if (token.find_first_of("\r\n") != std::string::npos) token.clear();
  fuzz::AnswerEveryRequest(parts[0], "healthcheck: " + token + "\r\n");
  const bool healthy = CDNSUtils::CheckDomainHealth(StringA("api.test"));
  const bool expected = !timestamp.IsEmpty() &&
                        (right_token || CDNSUtils::MakeHealthToken(timestamp).str() == token);
  // Blanks around the header value are not part of it.
  if (token.find_first_of(" \t") == std::string::npos) FUZZ_CHECK(healthy == expected);
  if (healthy) FUZZ_CHECK(!timestamp.IsEmpty());
  return 0;
}
