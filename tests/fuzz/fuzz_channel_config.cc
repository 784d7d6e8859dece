// Channel-configuration answers: the review flag is set only by a
// well-formed success answer, and then to its "is_checking" value.
#include <json/json.h>

#include <memory>
#include <string>

#include "Common/Utils/ChannelConfig.h"
#include "tests/fuzz/service_answer.h"

namespace {

// The answer read independently: -1 refused, else the flag it sets.
int Expected(const std::string& body) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = 256;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors)) return -1;
  } catch (const std::exception&) {
    return -1;
  }
  if (!root.isObject() || !root["status_code"].isInt() || root["status_code"].asInt() != 1000)
    return -1;
  const Json::Value& data = root["data"];
  if (!data.isObject()) return -1;
  const Json::Value& flag = data["is_checking"];
  return flag.isInt() ? (flag.asInt() == 1 ? 1 : 0) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  fuzz::AnswerEveryRequest(body, "");
  ChannelConfig::ResetForTesting();
  const bool fetched = ChannelConfig::Fetch(StringA("ch\r\n&x=1"), StringA("1.0.0.1"));
  const int expected = Expected(body);
  if (expected < 0) {
    FUZZ_CHECK(!fetched);
  } else {
    FUZZ_CHECK(fetched);
    FUZZ_CHECK(ChannelConfig::IsChecking() == (expected == 1));
  }
  return 0;
}
