/*
 * Wraps a platform::HttpTransfer for GET requests using the deployment's trust and addresses.
 * DeploymentTransferOptions sets the URL, the CA file and a resolve entry from the deployment's
 * host table. BaseOptions adds the object's timeouts and its own PinHost pins on top, and a
 * matching pin replaces the deployment's entry. Both Get overloads cap the body at
 * kMaxResponseBytes through their write callbacks.
 */
#include "Common/Utils/HttpRequest.h"

#include <cstdlib>

#include "Common/Utils/Deployment.h"

namespace jrn::net {
namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

bool SplitUrlAuthority(const StringA& url, std::string* name, int* port) {
  const std::string& text = url.str();
  size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return false;
  const std::string scheme = Lower(text.substr(0, scheme_end));
  size_t start = scheme_end + 3;
  size_t end = text.find_first_of("/?#", start);
  std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  *port = scheme == "https" ? 443 : 80;
  size_t colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    const std::string digits = authority.substr(colon + 1);
    if (!digits.empty() && digits.size() <= 5 &&
        digits.find_first_not_of("0123456789") == std::string::npos)
      *port = std::atoi(digits.c_str());
    authority = authority.substr(0, colon);
  }
  *name = Lower(authority);
  return true;
}

HttpRequest::HttpRequest() = default;
HttpRequest::~HttpRequest() = default;

// "api.example.com" becomes the key "api.example.com:443". Pinning the same key again replaces its
// address, so each key has one entry.
void HttpRequest::PinHost(const StringA& host_and_port, const StringA& address) {
  std::string name;
  int port = 0;
  if (!SplitUrlAuthority("https://" + host_and_port.str() + "/", &name, &port))
    return;
  // An explicit port in |host_and_port| wins over the https default.
  const std::string key = name + ":" + std::to_string(port);
  for (auto& pin : pins_) {
    if (pin.first == key) {
      pin.second = address.str();
      return;
    }
  }
  pins_.emplace_back(key, address.str());
}

// The resolve entry has the form "name:port:address" and is added only when the URL's host is in
// the table with a non-empty address.
platform::HttpTransferOptions DeploymentTransferOptions(const StringA& url) {
  platform::HttpTransferOptions options;
  options.url = url.str();
  const Deployment deployment = GetDeployment();
  options.ca_file = deployment.ca_file.str();
  std::string name;
  int port = 0;
  if (SplitUrlAuthority(url, &name, &port)) {
    auto fixed = deployment.host_addresses.find(name);
    if (fixed != deployment.host_addresses.end() && !fixed->second.IsEmpty())
      options.resolve.push_back(name + ":" + std::to_string(port) + ":" + fixed->second.str());
  }
  return options;
}

platform::HttpTransferOptions HttpRequest::BaseOptions(const StringA& url) const {
  platform::HttpTransferOptions options = DeploymentTransferOptions(url);
  options.connect_timeout_ms = connect_timeout_ms_;
  options.total_timeout_ms = timeout_ms_;
  std::string name;
  int port = 0;
  if (SplitUrlAuthority(url, &name, &port)) {
    const std::string key = name + ":" + std::to_string(port);
    for (const auto& pin : pins_)
      if (pin.first == key) options.resolve.assign(1, key + ":" + pin.second);
  }
  return options;
}

int HttpRequest::Get(const StringA& url, base::BufferQueue* buffer,
                     const std::vector<StringA>* headers) {
  platform::HttpTransferOptions options = BaseOptions(url);
  if (headers)
    for (const StringA& line : *headers) options.headers.push_back(line.str());
  size_t received = 0;
  auto on_body = [buffer, &received](const char* data, size_t size) -> size_t {
    // Returning anything but |size| makes libcurl end with a write error.
    if (!buffer || !data || size == 0) return static_cast<size_t>(-1);
    // received counts only this transfer's bytes. A failed Push or a body over the limit returns
    // 0, which ends the transfer.
    if (received + size > kMaxResponseBytes) return 0;
    if (!buffer->Push(data, size)) return 0;
    received += size;
    return size;
  };
  return transfer_.Perform(options, on_body, platform::HttpSink());
}

int HttpRequest::Get(const StringA& url, std::string* body,
                     const HeaderLineSink& on_header) {
  platform::HttpTransferOptions options = BaseOptions(url);
  auto on_body = [body](const char* data, size_t size) -> size_t {
    if (!body || !data || size == 0) return static_cast<size_t>(-1);
    // The limit counts what |body| already held before the call; RequestGetWithHeaders clears it
    // before each attempt.
    if (body->size() + size > kMaxResponseBytes) return 0;
    body->append(data, size);
    return size;
  };
  return transfer_.Perform(options, on_body, on_header);
}

}  // namespace jrn::net
