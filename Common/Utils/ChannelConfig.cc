#include "Common/Utils/ChannelConfig.h"

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Common/Utils/Deployment.h"
#include "Common/Utils/HttpRequestUtils.h"
#include "Common/Utils/JsonUtils.h"
#include "Launcher/Logic/AppSettings.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "base/url_encode.h"

namespace {

constexpr int32_t kStatusSuccess = 1000;

// Until an answer arrives the launcher behaves as in review (flag 1).
struct ChannelState {
  std::mutex lock;
  std::atomic<int32_t> review_flag{1};
  bool fetched = false;
};

ChannelState& State() {
  static ChannelState state;
  return state;
}

}  // namespace

bool ChannelConfig::IsChecking() {
  ChannelState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (!state.fetched) {
    const StringA version = jrn::base::WideToMultiByte(GetVersion(), jrn::base::CP_ACP);
    const StringA channel = jrn::base::WideToMultiByte(GetChannel(), jrn::base::CP_ACP);
    if (Fetch(channel, version)) state.fetched = true;
  }
  return state.review_flag == 1;
}

bool ChannelConfig::Fetch(const StringA& channel, const StringA& version) {
  // Channel and version come from files: encoded, they stay query values.
  const StringA url = StringA("https://") + GetDeployment().channel_host +
                      "/api/getChannelConfig?channel=" +
                      jrn::base::UrlEncode(channel.str()) +
                      "&ver=" + jrn::base::UrlEncode(version.str());
  const StringA body = CHttpRequestUtils::RequestGet(url);
  LOG(INFO) << "Channel Config: " << url.str();

  Json::Value root;
  if (!JsonUtils::ParseJson(body, root) || !root.isObject()) return false;
  const Json::Value& status = root["status_code"];
  if (!status.isInt() || status.asInt() != kStatusSuccess) return false;
  if (!root.isMember("data")) return false;
  const Json::Value& data = root["data"];
  if (data.isNull() || !data.isObject()) return false;

  const int32_t flag = JsonUtils::GetJsonInt(data, "is_checking");
  State().review_flag = flag;
  LOG(INFO) << (flag == 1 ? "Game Mode 2" : "Game Mode 1");
  return true;
}

void ChannelConfig::ResetForTesting() {
  ChannelState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.review_flag = 1;
  state.fetched = false;
}
