#include "Common/Utils/ChannelConfig.h"

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "Common/Utils/Deployment.h"
#include "Common/Utils/HttpRequestUtils.h"
#include "Common/Utils/JsonUtils.h"
#include "Common/Utils/NetworkDeadline.h"
#include "base/logging.h"
#include "base/string_conversions.h"
#include "base/url_encode.h"

namespace {

constexpr int32_t kStatusSuccess = 1000;

// Until an answer arrives the launcher behaves as in review (flag 1). One
// request at a time; it runs without the lock held, so that a caller with
// a deadline can stop waiting for it.
struct ChannelState {
  std::mutex lock;
  std::condition_variable settled;  // a request ended
  std::atomic<int32_t> review_flag{1};
  bool fetched = false;
  bool in_flight = false;
  // The request started for a caller with a deadline, so that caller can
  // leave; joined by the next such start or by WaitForRequests.
  std::thread worker;

  // Normally joined by the shut-down already; a request still running
  // keeps using this object until it ends.
  ~ChannelState() {
    if (worker.joinable()) worker.join();
  }
};

std::atomic<ChannelConfig::IdentitySource> g_identity_source{nullptr};

ChannelState& State() {
  static ChannelState state;
  return state;
}

// One request; |in_flight| was set by the caller, the lock is not held.
void RunFetch() {
  ChannelState& state = State();
  // Version and channel are read before the lock is taken again: the
  // settings lock is never taken inside the channel lock the other way.
  StringA version, channel;
  const ChannelConfig::IdentitySource source = g_identity_source.load();
  if (source) source(&channel, &version);
  const bool accepted = source && ChannelConfig::Fetch(channel, version);
  std::lock_guard<std::mutex> hold(state.lock);
  if (accepted) state.fetched = true;
  state.in_flight = false;
  state.settled.notify_all();
}

}  // namespace

void ChannelConfig::SetIdentitySource(IdentitySource source) { g_identity_source.store(source); }

namespace {

// A request on the state's worker; the caller holds the lock.
void StartWorkerLocked(ChannelState& state) {
  if (state.fetched || state.in_flight) return;
  if (state.worker.joinable()) state.worker.join();  // it has ended
  state.in_flight = true;
  state.worker = std::thread(RunFetch);
}

}  // namespace

void ChannelConfig::BeginFetch() {
  ChannelState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  StartWorkerLocked(state);
}

bool ChannelConfig::IsChecking() {
  ChannelState& state = State();
  std::unique_lock<std::mutex> hold(state.lock);
  const std::optional<network_deadline::Clock::time_point> deadline =
      network_deadline::ForThisThread();
  if (!deadline) {
    // Waits for a request in flight; asks again itself while none succeeded.
    state.settled.wait(hold, [&] { return !state.in_flight; });
    if (!state.fetched) {
      state.in_flight = true;
      hold.unlock();
      RunFetch();
      hold.lock();
    }
    return state.review_flag == 1;
  }
  StartWorkerLocked(state);
  // Past the deadline the flag stands as it is (in review until an answer
  // came); the request goes on and its answer counts for later calls.
  state.settled.wait_until(hold, *deadline, [&] { return !state.in_flight; });
  return state.review_flag == 1;
}

bool ChannelConfig::HasAnswer() {
  ChannelState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.fetched;
}

bool ChannelConfig::WaitForRequests(int timeout_ms) {
  ChannelState& state = State();
  std::unique_lock<std::mutex> hold(state.lock);
  const auto idle = [&] { return !state.in_flight; };
  if (timeout_ms < 0) {
    state.settled.wait(hold, idle);
  } else if (!state.settled.wait_for(hold, std::chrono::milliseconds(timeout_ms), idle)) {
    return false;
  }
  std::thread worker = std::move(state.worker);
  hold.unlock();
  if (worker.joinable()) worker.join();
  return true;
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
  WaitForRequests(-1);
  ChannelState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.review_flag = 1;
  state.fetched = false;
}
