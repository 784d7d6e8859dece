/*
 * Resolves platform hosts through the HttpDNS service and checks the API domains with a health
 * handshake. BuildHttpDNSUrl signs a query from deployment values. GetHttpDNS fetches that query
 * with CHttpRequestUtils::RequestGet, validates the first address, normalises it and filters it
 * through HttpDnsAnswerAllowed. CheckDomainHealth fetches a health URL, takes the JSON timestamp
 * with GetDomainTimeStamp and compares MakeHealthToken of it with the "healthcheck" response
 * header. CheckApiDomains runs that check over an API host list that is chosen once and kept in
 * function-local statics under one mutex until ResetForTesting.
 */
#include "Common/Utils/DNSUtils.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <json/value.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <regex>
#include <vector>

#include "Common/Utils/Deployment.h"
#include "Common/Utils/HttpDnsAnswerRange.h"
#include "Common/Utils/HttpRequestUtils.h"
#include "Common/Utils/JsonUtils.h"
#include "base/logging.h"
#include "base/md5_hex.h"
#include "base/url_encode.h"

namespace {

// Seconds added to the current time to form the query's "t" expiry; a clock reading of 1000000
// gives t=1003600.
constexpr long long kSignatureLifetime = 3600;

// ApiHosts and ApiHostsFilled are touched only while this lock is held.
std::mutex& ApiHostsLock() {
  static std::mutex lock;
  return lock;
}
std::vector<StringA>& ApiHosts() {
  static std::vector<StringA> hosts;
  return hosts;
}
// Separates "never chosen" from "chosen but empty", so an empty configured list is not re-read on
// every call.
bool& ApiHostsFilled() {
  static bool filled = false;
  return filled;
}

// Milliseconds since boot, wrapping at 32 bits like GetTickCount.
uint32_t TickCount() {
  // CLOCK_BOOTTIME keeps counting while the machine is suspended. The cast wraps after 2^32 ms; 5
  // s and 250000000 ns give 5250.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

// Takes its argument by value, so the caller's text is untouched; "abc" gives "cba".
std::string Reversed(std::string text) {
  std::reverse(text.begin(), text.end());
  return text;
}

}  // namespace

// With pumpAll true the whole pipeline runs inside the StringSource constructor, and the chain
// owns and deletes the filters passed by new. The false flag selects lower-case hex, so the result
// is always 64 characters.
StringA CDNSUtils::Sha256Hex(const StringA& bytes) {
  std::string digest;
  CryptoPP::SHA256 hash;
  CryptoPP::StringSource source(
      bytes.str(), true,
      new CryptoPP::HashFilter(
          hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), false)));
  return StringA(digest);
}

// For timestamp "123" it hashes "321" with SHA-256, reverses the 64-digit hex digest, then takes
// the MD5 hex of that. CheckDomainHealth compares the result with the header text exactly.
StringA CDNSUtils::MakeHealthToken(const StringA& timestamp) {
  const std::string sha = Sha256Hex(Reversed(timestamp.str())).str();
  return StringA(jrn::base::Md5Hex(Reversed(sha)));
}

bool CDNSUtils::IsIPv4Address(const StringA& host) {
  // No dotted address is longer; the limit also keeps hostile input cheap.
  if (host.GetLength() > 15) return false;
  // The lookarounds "(?=(\b|\D))" around the groups add nothing to a
  // whole-text match, and libstdc++ mishandles "\b" at the end of the text.
  static const std::regex pattern(
      R"((((\d{1,2})|(1\d{1,2})|(2[0-4]\d)|(25[0-5]))\.){3}((\d{1,2})|(1\d{1,2})|(2[0-4]\d)|(25[0-5])))",
      std::regex::ECMAScript);
  return std::regex_match(host.str(), pattern);
}

StringA CDNSUtils::PlainIPv4(const StringA& address) {
  if (!IsIPv4Address(address)) return StringA();
  std::string out;
  const std::string& text = address.str();
  size_t start = 0;
  for (int group = 0; group < 4; ++group) {
    const size_t dot = text.find('.', start);
    const std::string digits = text.substr(start, dot == std::string::npos ? std::string::npos
                                                                           : dot - start);
    if (group) out += '.';
    out += std::to_string(std::stoi(digits));
    start = dot + 1;
  }
  return StringA(out);
}

// Returns empty when the deployment has no service address or no secret. Each thread seeds its
// generator from TickCount on its first call. The modulo picks the address, so with three
// addresses the index is 0, 1 or 2.
StringA CDNSUtils::BuildHttpDNSUrl(const StringA& host) {
  const Deployment deployment = GetDeployment();
  if (deployment.httpdns_addresses.empty() || deployment.httpdns_secret.IsEmpty())
    return StringA();
  // Spreads the load over the service addresses like the tick-seeded rand().
  thread_local std::minstd_rand generator(TickCount());
  const size_t index = generator() % deployment.httpdns_addresses.size();
  const std::string t = std::to_string(static_cast<long long>(time(nullptr)) +
                                       kSignatureLifetime);
  // The signature binds host, secret and expiry: for host "a.b" and t 1003600 it is Md5Hex of
  // "a.b-<secret>-1003600".
  const std::string s = jrn::base::Md5Hex(
      host.str() + "-" + deployment.httpdns_secret.str() + "-" + t);
  // Host names pass unchanged; anything else cannot bend the query.
  return StringA("http://" + deployment.httpdns_addresses[index].str() + "/" +
                 deployment.httpdns_account_id.str() + "/sign_d?host=" +
                 jrn::base::UrlEncode(host.str()) + "&t=" + t + "&s=" + s);
}

// Each failure returns empty. Only ips[0] is considered, and later entries are not tried when it
// is refused.
StringA CDNSUtils::GetHttpDNS(const StringA& host) {
  const StringA url = BuildHttpDNSUrl(host);
  if (url.IsEmpty()) {
    LOG(ERROR) << "CDNSUtils::GetHttpDNS No HttpDNS service configured";
    return StringA();
  }
  const StringA body = CHttpRequestUtils::RequestGet(url);
  if (body.IsEmpty()) return StringA();
  Json::Value root;
  if (!JsonUtils::ParseJson(body, root)) {
    LOG(ERROR) << "CDNSUtils::GetHttpDNS Invalid Json: " << body.str();
    return StringA();
  }
  if (!root.isObject() || !root.isMember("ips") || !root["ips"].isArray()) {
    LOG(ERROR) << "CDNSUtils::GetHttpDNS Lose Node ips: " << body.str();
    return StringA();
  }
  const Json::Value& ips = root["ips"];
  // An empty list is a plain "no answer" and is not logged.
  if (ips.empty()) return StringA();
  // The answer becomes a connection target: only a literal address is used.
  if (!ips[0].isString() || !IsIPv4Address(ips[0].asString())) {
    LOG(ERROR) << "CDNSUtils::GetHttpDNS Invalid Address: " << body.str();
    return StringA();
  }
  // "01.02.3.4" passes the pattern but not libcurl's pinning.
  const StringA address = PlainIPv4(StringA(ips[0].asString()));
  // The allow_local flag is read from a fresh copy of the deployment.
  if (!HttpDnsAnswerAllowed(address.str(), GetDeployment().httpdns_allow_local)) {
    LOG(ERROR) << "CDNSUtils::GetHttpDNS Refused Address: " << address.str();
    return StringA();
  }
  return address;
}

// {"timestamp":12345} gives "12345". A string such as {"timestamp":"12345"}, a missing member or a
// non-object root gives empty.
StringA CDNSUtils::GetDomainTimeStamp(const StringA& body) {
  Json::Value root;
  if (!JsonUtils::ParseJson(body, root)) {
    LOG(ERROR) << "CDNSUtils::GetDomainTimeStamp Invalid Json: " << body.str();
    return StringA();
  }
  if (!root.isObject() || !root.isMember("timestamp") || !root["timestamp"].isInt64()) {
    LOG(ERROR) << "CDNSUtils::GetDomainTimeStamp Lose Timestamp Field: " << body.str();
    return StringA();
  }
  return StringA(std::to_string(root["timestamp"].asInt64()));
}

bool CDNSUtils::CheckDomainHealth(const StringA& domain) {
  // Appending the tick count makes successive request paths differ.
  const StringA url = StringA("https://") + domain + "/domain/health/check/" +
                      std::to_string(TickCount());
  long status = 0;
  CHttpRequestUtils::HeaderMap headers;
  // The result depends only on the body's timestamp and the header. The status is filled in but
  // not consulted.
  const StringA body = CHttpRequestUtils::RequestGetWithHeaders(url, status, headers);
  const StringA timestamp = GetDomainTimeStamp(body);
  if (timestamp.IsEmpty()) return false;
  // OnHeaderLine lower-cases header names, so a "HealthCheck" header is found here too.
  auto token = headers.find(StringA("healthcheck"));
  if (token == headers.end() || token->second.IsEmpty()) return false;
  return MakeHealthToken(timestamp) == token->second;
}

// The test flag only matters on the first call after start-up or ResetForTesting; later calls
// reuse the stored list whatever flag they pass.
bool CDNSUtils::CheckApiDomains(bool test) {
  std::vector<StringA> hosts;
  {
    std::lock_guard<std::mutex> hold(ApiHostsLock());
    if (!ApiHostsFilled()) {
      const Deployment deployment = GetDeployment();
      ApiHosts() = test ? deployment.api_test_hosts : deployment.api_hosts;
      ApiHostsFilled() = true;
    }
    // The list is copied so the lock is released before any network request.
    hosts = ApiHosts();
  }
  // No configured host is no evidence of health.
  if (hosts.empty()) return false;
  for (const StringA& host : hosts)
    if (!CheckDomainHealth(host)) return false;
  return true;
}

// The next CheckApiDomains picks the list again, using its own test flag.
void CDNSUtils::ResetForTesting() {
  std::lock_guard<std::mutex> hold(ApiHostsLock());
  ApiHosts().clear();
  ApiHostsFilled() = false;
}
