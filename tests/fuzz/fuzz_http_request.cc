// The loopback stand-in's HTTP request reader.
#include <string>

#include "standins/platform_server/http_wire.h"
#include "tests/fuzz/fuzz_support.h"

using jrn::standins::RequestRecord;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string head(reinterpret_cast<const char*>(data), size);
  RequestRecord record;
  // An accepted head must give a method, a target no longer than the input and a path lying within
  // the target.
  if (jrn::standins::ParseRequestHead(head, &record)) {
    FUZZ_CHECK(!record.method.empty());
    FUZZ_CHECK(record.target.size() <= head.size());
    FUZZ_CHECK(record.path.size() <= record.target.size());
    // Header names come out in lower case, and no CR or LF survives in any stored name or value.
    for (const auto& [name, value] : record.headers) {
      for (char c : name) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
      FUZZ_CHECK(name.find_first_of("\r\n") == std::string::npos);
      FUZZ_CHECK(value.find_first_of("\r\n") == std::string::npos);
    }
  }
  // Percent-decoding never lengthens the text, since each escape only turns into fewer bytes.
  const std::string decoded = jrn::standins::PercentDecode(head);
  FUZZ_CHECK(decoded.size() <= head.size());
  // Whatever the input holds, the quoted form is wrapped in double quotes and keeps no raw line
  // break; an empty input still gives the two quotes.
  const std::string quoted = jrn::standins::JsonQuote(head);
  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  FUZZ_CHECK(quoted.find_first_of("\r\n") == std::string::npos);
  return 0;
}
