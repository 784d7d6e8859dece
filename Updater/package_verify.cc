/*
 * Checks a downloaded build against the announced MD5 and, when the deployment carries a signing
 * key, against a detached Ed25519 signature fetched from the package address plus ".sig".
 * VerifyDownloadedPackage runs the checks in that order, so a file with the wrong digest never
 * costs a signature fetch. DownloadSignature reuses DownloadPackage with a 1 KiB cap and one
 * resume, reads the bytes into memory and removes its file. VerifySignature then streams the
 * package through the verifier. Every failure goes through Fail, which logs the sentence and
 * copies it into the caller's error when one is given.
 */
#include "Updater/package_verify.h"

// Crypto++ only offers MD5 in its Weak namespace when this macro is defined before its headers are
// included.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <cryptopp/xed25519.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <istream>

#include "Common/Utils/Deployment.h"
#include "base/log_escape.h"
#include "base/logging.h"

namespace jrn::updater {
namespace {

// Caps the signature download; the exact size of kSignatureBytes is enforced later in
// VerifySignature.
constexpr uint64_t kMaxSignatureBytes = 1024;
constexpr size_t kSignatureBytes = 64;
constexpr size_t kPublicKeyBytes = 32;

// Always returns false, so a check can end with return Fail(...); with a null |error| only the log
// gets the text.
bool Fail(const std::string& text, std::string* error) {
  LOG(ERROR) << "Verify: " << text;
  if (error) *error = text;
  return false;
}

// True only for exactly |digits| digits of either case; an empty string fails for any nonzero
// |digits|.
bool IsHex(const std::string& text, size_t digits) {
  return text.size() == digits &&
         text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Callers pass only text already accepted by IsHex, so each pair of digits gives one byte: 64
// digits give the 32-byte key.
std::string HexDecode(const std::string& hex) {
  std::string bytes;
  CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

// A plain file of ours opened without following a link; -1 with |error|.
int OpenPlainFile(const std::string& file, std::string* error) {
  // O_NOFOLLOW fails the open on a link, and S_ISREG then refuses a folder, device or FIFO;
  // O_NONBLOCK keeps opening a FIFO from waiting for a writer before that refusal.
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat info{};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const std::string reason = fd < 0 ? std::strerror(errno) : "not a plain file";
    if (fd >= 0) close(fd);
    Fail("the downloaded file cannot be read: " + reason, error);
    return -1;
  }
  return fd;
}

}  // namespace

bool VerifyMd5(const std::string& file, const std::string& md5_hex, std::string* error) {
  if (!IsHex(md5_hex, 32))
    return Fail("the announced MD5 is not 32 hex digits", error);
  // On failure OpenPlainFile has already logged and filled |error|.
  const int fd = OpenPlainFile(file, error);
  if (fd < 0) return false;
  CryptoPP::Weak::MD5 md5;
  char buffer[64 * 1024];
  ssize_t n;
  // read returns 0 only at end of file; EINTR repeats the read instead of failing the check.
  while ((n = read(fd, buffer, sizeof(buffer))) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string reason = std::strerror(errno);
      close(fd);
      return Fail("the downloaded file cannot be read: " + reason, error);
    }
    md5.Update(reinterpret_cast<const CryptoPP::byte*>(buffer), static_cast<size_t>(n));
  }
  close(fd);
  // The digest is hex-encoded in lower case (the false argument), and the announced value is
  // lowered too, so an announced "ABC…" matches a computed "abc…".
  std::string digest(CryptoPP::Weak::MD5::DIGESTSIZE, '\0');
  md5.Final(reinterpret_cast<CryptoPP::byte*>(&digest[0]));
  std::string hex;
  CryptoPP::StringSource(digest, true,
                         new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
  if (hex != Lower(md5_hex))
    return Fail("the download's MD5 " + hex + " is not the announced " + Lower(md5_hex), error);
  LOG(INFO) << "Verify: MD5 matches (" << hex << ")";
  return true;
}

bool VerifySignature(const std::string& file, const std::string& signature,
                     const std::string& public_key_hex, std::string* error) {
  // Key and signature sizes are checked before the file is opened, so a malformed key or signature
  // fails without touching the download.
  if (!IsHex(public_key_hex, kPublicKeyBytes * 2))
    return Fail("the signing key in the deployment is not 64 hex digits", error);
  if (signature.size() != kSignatureBytes)
    return Fail("the download's signature has " + std::to_string(signature.size()) +
                    " bytes instead of 64", error);
  const std::string key = HexDecode(public_key_hex);
  const int fd = OpenPlainFile(file, error);
  if (fd < 0) return false;
  bool valid = false;
  // Building the verifier from the key and reading the stream can throw Crypto++ exceptions; these
  // become an ordinary refusal with the library's text.
  try {
    CryptoPP::ed25519Verifier verifier(reinterpret_cast<const CryptoPP::byte*>(key.data()));
    // The buffer owns the descriptor and closes it.
    __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in);
    std::istream in(&buffer);
    valid = verifier.VerifyStream(in, reinterpret_cast<const CryptoPP::byte*>(signature.data()),
                                  signature.size());
  } catch (const CryptoPP::Exception& e) {
    return Fail(std::string("the signature cannot be checked: ") + e.what(), error);
  }
  if (!valid) return Fail("the download's signature does not match; refused", error);
  LOG(INFO) << "Verify: signature matches";
  return true;
}

DownloadOutcome DownloadSignature(const std::string& signature_url,
                                  const std::string& dest_path, std::string* signature,
                                  const std::atomic<bool>& cancel) {
  // Only the address, path, size cap and a single resume are set; the stall timeout keeps
  // DownloadSpec's default.
  DownloadSpec spec;
  spec.url = signature_url;
  spec.dest_path = dest_path;
  spec.max_bytes = kMaxSignatureBytes;
  spec.max_resumes = 1;
  // An empty progress function is allowed by DownloadPackage; the fetch is at most 1 KiB.
  DownloadOutcome outcome = DownloadPackage(spec, {}, cancel);
  if (outcome.ok) {
    std::string read_error;
    const int fd = OpenPlainFile(dest_path, &read_error);
    signature->clear();
    // One byte over the cap, so one read takes the whole capped file; anything other than 64 bytes
    // is still refused later by VerifySignature.
    char buffer[kMaxSignatureBytes + 1];
    // A single read is taken as the whole file; a failed open shows as n = -1 with read_error
    // already set.
    ssize_t n = fd < 0 ? -1 : read(fd, buffer, sizeof(buffer));
    if (fd >= 0) close(fd);
    if (n < 0) {
      outcome.ok = false;
      // read_error is empty only when the open worked and read itself failed.
      outcome.error = read_error.empty() ? "the signature cannot be read" : read_error;
    } else {
      signature->assign(buffer, static_cast<size_t>(n));
    }
  }
  // Runs on every outcome (success, failure or cancel), so no signature file is left beside the
  // package.
  DiscardDownload(dest_path);
  return outcome;
}

bool VerifyDownloadedPackage(const std::string& file, const std::string& url,
                             const std::string& md5_hex, const std::atomic<bool>& cancel,
                             std::string* error) {
  // A digest mismatch or an unreadable file stops here, before the deployment is consulted.
  if (!VerifyMd5(file, md5_hex, error)) return false;
  const std::string key = GetDeployment().update_signing_key.str();
  if (key.empty()) {
    LOG(INFO) << "Verify: no signing key in the deployment; the MD5 alone is checked";
    return true;
  }
  std::string signature;
  // The signature sits beside the package both on the server and on disk, and the fetch shares the
  // caller's cancel flag.
  const DownloadOutcome fetched =
      DownloadSignature(url + ".sig", file + ".sig", &signature, cancel);
  if (!fetched.ok)
    return Fail("the download's signature cannot be fetched: " + fetched.error, error);
  return VerifySignature(file, signature, key, error);
}

}  // namespace jrn::updater
