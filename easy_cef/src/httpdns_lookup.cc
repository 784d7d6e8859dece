/*
 * Looks up a host's IPv4 address from an HttpDNS service and caches the non-empty answers. Resolve
 * checks the cache first, then either joins a lookup already running for the same host or runs
 * Query itself without holding the lock. Query builds a signed URL with BuildUrl against a
 * randomly chosen service address, fetches it, reads the address with ParseAnswer and checks it
 * against the configured ranges. SetCancelled shares lock_ with these paths, so a pause between
 * attempts ends early and the next attempt ends empty.
 */
#include "easy_cef/src/httpdns_lookup.h"

#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <ctime>
#include <random>
#include <sstream>

#include "Common/Utils/DNSUtils.h"
#include "Common/Utils/HttpDnsAnswerRange.h"
#include "base/md5_hex.h"
#include "platform/engine/engine_log.h"
#include "platform/http/http_transfer.h"

namespace jrn::easy_cef {

namespace {

// Added to the current time in seconds to give the "t" expiry sent with each request.
constexpr long long kSignatureLifetime = 3600;
constexpr size_t kMaxAnswerBytes = 64 * 1024;

// Host names only: the name goes into the query and the signature.
bool IsHostName(const std::string& host) {
  // Names longer than 253 bytes are refused. The character check keeps the name usable unescaped
  // in the URL.
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '-' || c == '.' || c == '_')) {
      return false;
    }
  }
  return true;
}

// |count| must be at least 1; Query only calls this after checking that service_addresses is not
// empty.
size_t RandomIndex(size_t count) {
  // One generator per thread, so threads never share generator state and no lock is needed.
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<size_t>(0, count - 1)(generator);
}

}  // namespace

HttpDnsLookup::HttpDnsLookup(HttpDnsConfig config) : config_(std::move(config)) {}

std::string HttpDnsLookup::BuildUrl(const std::string& service_address,
                                    const std::string& host) const {
  // Example: host "a.example" at time 1000 gives t "4600" and s = Md5Hex("a.example-" + secret +
  // "-4600"), sent as ".../<account_id>/sign_d?host=a.example&t=4600&s=<md5>".
  const std::string t = std::to_string(static_cast<long long>(std::time(nullptr)) + kSignatureLifetime);
  const std::string s = base::Md5Hex(host + "-" + config_.secret + "-" + t);
  return "http://" + service_address + "/" + config_.account_id + "/sign_d?host=" + host +
         "&t=" + t + "&s=" + s;
}

std::string HttpDnsLookup::ParseAnswer(const std::string& body) {
  Json::CharReaderBuilder builder;
  builder["allowTrailingCommas"] = true;
  builder["collectComments"] = false;
  builder["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    // A body that does not parse, or a parser exception, gives empty rather than an error.
    if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors)) return "";
  } catch (const std::exception&) {
    return "";
  }
  if (!root.isObject() || root.empty()) return "";
  const Json::Value& ips = root["ips"];
  if (!ips.isArray() || ips.empty() || !ips[0].isString()) return "";
  // It becomes a connection target: an address, nothing else.
  const std::string ip = ips[0].asString();
  return CDNSUtils::IsIPv4Address(StringA(ip)) ? ip : "";
}

std::string HttpDnsLookup::Query(const std::string& host) const {
  if (!IsHostName(host) || config_.service_addresses.empty() || config_.secret.empty() ||
      config_.account_id.empty()) {
    return "";
  }
  // The first attempt starts at once and each later one waits pause_ms first. With the defaults (3
  // attempts, 2000 ms pause, 3000 ms per attempt), a host that never answers takes at most about
  // 3*3000 + 2*2000 = 13000 ms.
  for (int attempt = 0; attempt < config_.attempts; ++attempt) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (attempt > 0) {
        // The wait holds lock_ and wakes early when SetCancelled sets the flag and notifies.
        cancel_cv_.wait_for(hold, std::chrono::milliseconds(config_.pause_ms),
                            [&] { return cancelled_; });
      }
      if (cancelled_) return "";
    }
    platform::HttpTransferOptions options;
    options.url =
        BuildUrl(config_.service_addresses[RandomIndex(config_.service_addresses.size())], host);
    options.connect_timeout_ms = config_.attempt_timeout_ms;
    options.total_timeout_ms = config_.attempt_timeout_ms;
    options.http_1_1 = true;
    options.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
    std::string body;
    platform::HttpTransfer transfer;
    // An unusable transfer object counts as a failed attempt, so the next attempt still pauses
    // first.
    if (!transfer.valid()) continue;
    const int result = transfer.Perform(
        options,
        [&](const char* data, size_t size) -> size_t {
          // Returns 0 instead of the size once the body would pass 64 KiB, so no more than that is
          // ever kept.
          if (body.size() + size > kMaxAnswerBytes) return 0;
          body.append(data, size);
          return size;
        },
        nullptr);
    // Any answer that arrived whole ends the attempts, whatever it says.
    if (result != platform::HTTP_OK) continue;
    const std::string ip = CDNSUtils::PlainIPv4(StringA(ParseAnswer(body))).str();
    // An empty parse result is returned as is. A non-empty address outside the allowed ranges is
    // logged and refused without trying again.
    if (ip.empty() || HttpDnsAnswerAllowed(ip, config_.allow_local_answers)) return ip;
    ENGINE_LOG(ERROR) << "HttpDNS answer for " << host << " refused: " << ip;
    return "";
  }
  return "";
}

void HttpDnsLookup::SetCancelled(bool cancelled) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    cancelled_ = cancelled;
  }
  cancel_cv_.notify_all();
}

std::string HttpDnsLookup::Cached(const std::string& host) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = cache_.find(host);
  return it == cache_.end() ? "" : it->second;
}

std::string HttpDnsLookup::Resolve(const std::string& host) {
  std::shared_ptr<InFlight> flight;
  {
    std::unique_lock<std::mutex> hold(lock_);
    auto cached = cache_.find(host);
    // Only non-empty answers are in cache_, so a host whose last lookup failed is looked up again.
    if (cached != cache_.end()) return cached->second;
    auto running = in_flight_.find(host);
    if (running != in_flight_.end()) {
      // Someone is asking already: share its answer.
      std::shared_ptr<InFlight> other = running->second;
      // Holds a shared_ptr to the other lookup's record, so the answer stays readable after that
      // lookup erases its in_flight_ entry.
      finished_.wait(hold, [&] { return other->done; });
      return other->answer;
    }
    flight = std::make_shared<InFlight>();
    in_flight_[host] = flight;
  }
  // The network exchange runs without the lock: other hosts go on.
  const std::string answer = Query(host);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The record is marked done and removed under the lock before the notify, so any waiter wakes
    // and finds done set.
    if (!answer.empty()) cache_[host] = answer;
    flight->answer = answer;
    flight->done = true;
    in_flight_.erase(host);
  }
  finished_.notify_all();
  return answer;
}

}  // namespace jrn::easy_cef
