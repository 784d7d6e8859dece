// Update files as a download server serves them: byte ranges, a detached
// Ed25519 signature beside each file, and scripted faults.
#include <openssl/evp.h>

#include <fstream>
#include <sstream>

#include "standins/platform_server/http_wire.h"
#include "standins/platform_server/platform_server.h"

namespace jrn::standins {
namespace {

constexpr char kPrefix[] = "/updates/";
constexpr char kSignatureSuffix[] = ".sig";

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  *bytes = content.str();
  return true;
}

std::string Hex(const unsigned char* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// "bytes=<first>-" or "bytes=<first>-<last>": the first byte; false when
// the header is absent or another form.
bool RangeStart(const RequestRecord& request, size_t* first) {
  auto found = request.headers.find("range");
  if (found == request.headers.end()) return false;
  const std::string& value = found->second;
  if (value.compare(0, 6, "bytes=") != 0) return false;
  const std::string digits = value.substr(6, value.find('-') - 6);
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string::npos ||
      value.find('-') == std::string::npos || value.find(',') != std::string::npos)
    return false;
  *first = std::stoull(digits);
  return true;
}

Reply NotFound() { return Reply::Json("{\"error\":\"not found\"}", 404); }

}  // namespace

bool PlatformServer::MakeSigningKey() {
  if (signing_key_) return true;
  signing_key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  return signing_key_ != nullptr;
}

std::string PlatformServer::UpdateSigningPublicKeyHex() const {
  unsigned char key[32];
  size_t size = sizeof(key);
  if (!signing_key_ ||
      EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(signing_key_), key, &size) != 1)
    return std::string();
  return Hex(key, size);
}

std::string PlatformServer::SignUpdateBytes(const std::string& bytes) const {
  if (!signing_key_) return std::string();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char signature[64];
  size_t size = sizeof(signature);
  const bool signed_ok =
      context &&
      EVP_DigestSignInit(context, nullptr, nullptr, nullptr,
                         static_cast<EVP_PKEY*>(signing_key_)) == 1 &&
      EVP_DigestSign(context, signature, &size,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  EVP_MD_CTX_free(context);
  return signed_ok ? std::string(reinterpret_cast<char*>(signature), size) : std::string();
}

void PlatformServer::ServeUpdateFiles(const std::string& folder) {
  std::lock_guard<std::mutex> hold(lock_);
  update_dir_ = folder;
}

void PlatformServer::SetUpdateFileFault(const UpdateFileFault& fault) {
  std::lock_guard<std::mutex> hold(lock_);
  update_fault_ = fault;
  update_fault_used_ = 0;
}

std::string PlatformServer::UpdateFileUrl(const std::string& host,
                                          const std::string& name) const {
  return "https://" + host + ":" + std::to_string(https_port_) + kPrefix + name;
}

bool PlatformServer::AnnounceUpdateFile(const std::string& version, const std::string& host,
                                        const std::string& name) {
  std::string folder;
  {
    std::lock_guard<std::mutex> hold(lock_);
    folder = update_dir_;
  }
  std::string bytes;
  if (folder.empty() || !ReadWhole(folder + "/" + name, &bytes)) return false;
  SetUpdateReply(Reply::UpdateAnswer(version, UpdateFileUrl(host, name), Md5HexOf(bytes)));
  return true;
}

Reply PlatformServer::UpdateFile(const RequestRecord& request) {
  const std::string name = request.path.substr(sizeof(kPrefix) - 1);
  std::string folder;
  UpdateFileFault fault;
  const bool is_signature = EndsWith(name, kSignatureSuffix);
  {
    std::lock_guard<std::mutex> hold(lock_);
    folder = update_dir_;
    if (!is_signature &&
        (update_fault_.times == 0 || update_fault_used_ < update_fault_.times)) {
      fault = update_fault_;
      ++update_fault_used_;
    }
  }
  if (folder.empty() || name.empty() || name.find('/') != std::string::npos ||
      name.find("..") != std::string::npos || name.find('\0') != std::string::npos)
    return NotFound();

  if (fault.status != 0) {
    Reply reply = Reply::Json("{\"error\":\"scripted\"}", fault.status);
    if (!fault.location.empty()) reply.headers.emplace_back("Location", fault.location);
    return reply;
  }
  std::string bytes;
  if (!ReadWhole(folder + "/" + name, &bytes)) {
    std::string signed_bytes;
    if (!is_signature ||
        !ReadWhole(folder + "/" + name.substr(0, name.size() - 4), &signed_bytes))
      return NotFound();
    bytes = SignUpdateBytes(signed_bytes);
  }

  Reply reply;
  reply.headers.emplace_back("Content-Type", "application/octet-stream");
  reply.headers.emplace_back("Accept-Ranges", "bytes");
  size_t first = 0;
  if (!fault.ignore_range && RangeStart(request, &first)) {
    if (first >= bytes.size()) {
      reply.status = 416;
      reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(bytes.size()));
      return reply;
    }
    reply.status = 206;
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                    std::to_string(bytes.size() - 1) + "/" +
                                                    std::to_string(bytes.size()));
    bytes.erase(0, first);
  }
  reply.body = std::move(bytes);
  reply.fault = fault.fault;
  reply.fault_bytes = fault.bytes;
  reply.huge_bytes = fault.bytes;
  return reply;
}

}  // namespace jrn::standins
