// Checks of a downloaded build before anything is installed from it: the
// MD5 the update service announced and, when the deployment names a
// signing key, a detached Ed25519 signature of the whole file served
// beside it ("<package url>.sig", 64 raw bytes). On any mismatch the caller
// discards the download (DiscardDownload).
#ifndef UPDATER_PACKAGE_VERIFY_H_
#define UPDATER_PACKAGE_VERIFY_H_

#include <atomic>
#include <string>

#include "Updater/package_download.h"

namespace jrn::updater {

// |md5_hex|: 32 hex digits, either case. Reads the file in pieces.
bool VerifyMd5(const std::string& file, const std::string& md5_hex, std::string* error);

// |signature|: the 64 raw bytes; |public_key_hex|: 64 hex digits.
bool VerifySignature(const std::string& file, const std::string& signature,
                     const std::string& public_key_hex, std::string* error);

// Fetches a signature (at most 1 KiB) into |dest_path| through the
// package's download rules, reads it into |signature| and removes the file.
DownloadOutcome DownloadSignature(const std::string& signature_url,
                                  const std::string& dest_path, std::string* signature,
                                  const std::atomic<bool>& cancel);

// The whole check the updater runs on |file| downloaded from |url|: the
// MD5, then the signature when the deployment has [update] signing_key
// (fetched into "<file>.sig"). Without a key only the MD5 is checked.
bool VerifyDownloadedPackage(const std::string& file, const std::string& url,
                             const std::string& md5_hex, const std::atomic<bool>& cancel,
                             std::string* error);

}  // namespace jrn::updater

#endif  // UPDATER_PACKAGE_VERIFY_H_
