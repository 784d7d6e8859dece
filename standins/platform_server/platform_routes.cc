// The platform's endpoints as the stand-in answers them.
#include <openssl/evp.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "standins/platform_server/http_wire.h"
#include "standins/platform_server/platform_server.h"
#include "standins/platform_server/web_host.h"

namespace jrn::standins {
namespace {

// Seconds a sign_d timestamp may lie ahead of now; with the slack below, SignD accepts t up to now
// + 3900.
constexpr long long kSignatureLifetime = 3600;
constexpr long long kClockSlack = 300;

// Digests |bytes| with |md| and spells the result as lowercase hex, two characters per byte: 32
// characters for MD5, 64 for SHA-256.
std::string DigestHex(const EVP_MD* md, const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The cap of 18 digits keeps std::stoll in SignD below the long long limit, so it cannot throw on
// overflow.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() < 19 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// One blockurl entry pairs the url with its md5; every value goes through JsonQuote.
Reply Reply::UpdateAnswer(const std::string& version, const std::string& url,
                          const std::string& md5) {
  return Json("{\"code\":0,\"data\":{\"version\":" + JsonQuote(version) +
              ",\"blockurl\":[{\"url\":" + JsonQuote(url) + ",\"md5\":" + JsonQuote(md5) +
              "}]}}");
}

std::string PlatformServer::Md5HexOf(const std::string& bytes) {
  return DigestHex(EVP_md5(), bytes);
}

// SHA-256 hex of the reversed timestamp, that hex reversed in turn, then the MD5 hex of the
// result: 32 lowercase hex characters.
std::string PlatformServer::HealthTokenFor(const std::string& timestamp) {
  std::string reversed(timestamp.rbegin(), timestamp.rend());
  std::string sha = DigestHex(EVP_sha256(), reversed);
  std::reverse(sha.begin(), sha.end());
  return DigestHex(EVP_md5(), sha);
}

// Fixed paths are matched first, then prefixes, then the /sign_d suffix; anything else falls
// through to StaticFile. The channel and update replies are copied under lock_ so a concurrent Set
// call cannot change them mid-copy.
Reply PlatformServer::BuiltIn(const RequestRecord& request) {
  const std::string& path = request.path;
  if (path == "/api/getChannelConfig") {
    std::lock_guard<std::mutex> hold(lock_);
    return channel_reply_;
  }
  if (path == "/kemo-common-cloud/anon/autoBuild/get") {
    std::lock_guard<std::mutex> hold(lock_);
    return update_reply_;
  }
  if (path.compare(0, 21, "/domain/health/check/") == 0) return Health(request);
  if (path.compare(0, 9, "/updates/") == 0) return UpdateFile(request);
  if (path == "/crash/upload") return CrashUploadRoute(request);
  // The size > 7 test keeps compare in range and sends a bare /sign_d to StaticFile.
  if (path.size() > 7 && path.compare(path.size() - 7, 7, "/sign_d") == 0)
    return SignD(request);
  return StaticFile(request);
}

Reply PlatformServer::Health(const RequestRecord& request) {
  const std::string timestamp = std::to_string(static_cast<long long>(time(nullptr)));
  Reply reply = Reply::Json("{\"timestamp\":" + timestamp + "}");
  // Mode and header name are copied under lock_ so the digest work below runs unlocked.
  HealthToken mode;
  std::string header;
  {
    std::lock_guard<std::mutex> hold(lock_);
    mode = health_token_;
    header = health_header_;
  }
  std::string token = HealthTokenFor(timestamp);
  switch (mode) {
    case HealthToken::kCorrect:
      reply.headers.emplace_back(header, token);
      break;
    case HealthToken::kWrong:
      // A token of a different string (the timestamp with a 0 appended), so it has the right shape
      // but not the right value.
      reply.headers.emplace_back(header, HealthTokenFor(timestamp + "0"));
      break;
    case HealthToken::kUpperCase:
      std::transform(token.begin(), token.end(), token.begin(), ::toupper);
      reply.headers.emplace_back(header, token);
      break;
    case HealthToken::kMissing:
      break;
  }
  return reply;
}

// The account is the first path segment. The signature, the MD5 hex of host-secret-t, is checked
// before the time, so a bad signature reports InvalidSignature even when t is stale.
Reply PlatformServer::SignD(const RequestRecord& request) {
  const std::string expected_path = "/" + options_.httpdns_account + "/sign_d";
  if (request.path != expected_path)
    return Reply::Json("{\"code\":\"InvalidAccount\"}", 404);
  auto param = [&](const char* name) {
    auto found = request.params.find(name);
    return found == request.params.end() ? std::string() : found->second;
  };
  const std::string host = param("host");
  const std::string t = param("t");
  const std::string s = param("s");
  if (host.empty()) return Reply::Json("{\"code\":\"MissingArgument\"}", 400);
  if (options_.httpdns_secret.empty() ||
      Md5HexOf(host + "-" + options_.httpdns_secret + "-" + t) != s)
    return Reply::Json("{\"code\":\"InvalidSignature\"}", 403);
  const long long now = static_cast<long long>(time(nullptr));
  // t may be neither in the past nor beyond now + 3900: with now = 1000, t = 4900 passes and t =
  // 4901 gets InvalidTime.
  if (!AllDigits(t) || std::stoll(t) < now)
    return Reply::Json("{\"code\":\"SignatureExpired\"}", 403);
  if (std::stoll(t) > now + kSignatureLifetime + kClockSlack)
    return Reply::Json("{\"code\":\"InvalidTime\"}", 403);

  // An unknown host gets an empty ips list, not an error.
  std::vector<std::string> ips;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = dns_answers_.find(host);
    if (found != dns_answers_.end()) ips = found->second;
  }
  std::string list;
  for (const std::string& ip : ips) list += (list.empty() ? "" : ",") + JsonQuote(ip);
  return Reply::Json("{\"host\":" + JsonQuote(host) + ",\"ips\":[" + list +
                     "],\"ttl\":60,\"origin_ttl\":60}");
}

// "/" maps to /index.html; a path holding .. or a NUL byte is refused, as is any path when no
// static folder is set.
Reply PlatformServer::StaticFile(const RequestRecord& request) {
  std::string path = request.path == "/" ? "/index.html" : request.path;
  if (options_.static_dir.empty() || path.find("..") != std::string::npos ||
      path.find('\0') != std::string::npos)
    return Reply::Json("{\"error\":\"not found\"}", 404);
  std::ifstream file(options_.static_dir + path, std::ios::binary);
  if (!file) return Reply::Json("{\"error\":\"not found\"}", 404);
  std::ostringstream content;
  content << file.rdbuf();
  Reply reply;
  reply.body = content.str();
  reply.headers.emplace_back("Content-Type", WebContentType(path));
  reply.headers.emplace_back("Last-Modified", "Tue, 15 Dec 2020 02:40:00 GMT");
  ApplyRange(request, &reply);
  return reply;
}

}  // namespace jrn::standins
