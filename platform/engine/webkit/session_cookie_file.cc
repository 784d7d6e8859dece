/*
 * Stores session cookies in a versioned GVariant file and reads them back. Encoding drops each
 * cookie that has a control character, an empty domain or a same-site value outside 0 to 2.
 * Decoding applies the same test, sets an empty path to "/", and returns nothing for a wrong
 * version, an empty input or one over the size limit. Writes go to a private ".new" file that is
 * synced and then renamed over the target, so a reader finds either the old file or the complete
 * new one.
 */
#include "platform/engine/webkit/session_cookie_file.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>

#include "platform/os/private_files.h"

namespace jrn::engine {

namespace {

constexpr guint32 kVersion = 1;
constexpr char kType[] = "(ua(ssssbbi))";
// 4 << 20 is 4,194,304 bytes, so 4 MiB.
constexpr size_t kMaxFileBytes = 4 << 20;

// Rejects control characters and DEL, so no stored text carries a tab or a line break.
bool Clean(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool Acceptable(const StoredCookie& c) {
  return !c.domain.empty() && Clean(c.name) && Clean(c.value) && Clean(c.domain) &&
         Clean(c.path) && c.same_site >= 0 && c.same_site <= 2;
}

}  // namespace

std::string EncodeSessionCookies(const std::vector<StoredCookie>& cookies) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(ssssbbi)"));
  for (const StoredCookie& c : cookies) {
    if (!Acceptable(c)) continue;
    g_variant_builder_add(&list, "(ssssbbi)", c.name.c_str(), c.value.c_str(), c.domain.c_str(),
                          c.path.c_str(), c.secure, c.http_only, c.same_site);
  }
  // The tuple is sunk so that its floating reference is owned and released here; its bytes are
  // copied out before the unref.
  GVariant* all = g_variant_ref_sink(g_variant_new("(ua(ssssbbi))", kVersion, &list));
  std::string bytes(static_cast<const char*>(g_variant_get_data(all)), g_variant_get_size(all));
  g_variant_unref(all);
  return bytes;
}

std::vector<StoredCookie> DecodeSessionCookies(const std::string& bytes) {
  std::vector<StoredCookie> cookies;
  if (bytes.empty() || bytes.size() > kMaxFileBytes) return cookies;
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  // Passed as untrusted, since the file may have been changed outside the program.
  GVariant* raw = g_variant_ref_sink(
      g_variant_new_from_bytes(G_VARIANT_TYPE(kType), data, FALSE));
  g_bytes_unref(data);
  // The normal form reads every malformed part as its type's default.
  GVariant* all = g_variant_get_normal_form(raw);
  g_variant_unref(raw);
  guint32 version = 0;
  GVariantIter* iter = nullptr;
  g_variant_get(all, "(ua(ssssbbi))", &version, &iter);
  if (version == kVersion) {
    const gchar *name, *value, *domain, *path;
    gboolean secure, http_only;
    gint32 same_site;
    while (g_variant_iter_loop(iter, "(&s&s&s&sbbi)", &name, &value, &domain, &path, &secure,
                               &http_only, &same_site)) {
      StoredCookie c{name, value, domain, path, secure != FALSE, http_only != FALSE, same_site};
      if (c.path.empty()) c.path = "/";
      if (Acceptable(c)) cookies.push_back(std::move(c));
    }
  }
  g_variant_iter_free(iter);
  g_variant_unref(all);
  return cookies;
}

std::vector<StoredCookie> ReadSessionCookieFile(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link at the path; a missing or unreadable file gives no cookies.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  // Reading stops once more than the limit has been gathered, and the decoder then rejects the
  // oversized input.
  while ((n = read(fd, buffer, sizeof(buffer))) > 0 && bytes.size() <= kMaxFileBytes) {
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return DecodeSessionCookies(bytes);
}

bool WriteSessionCookieFile(const std::string& path, const std::vector<StoredCookie>& cookies) {
  const std::string bytes = EncodeSessionCookies(cookies);
  const std::string temp = path + ".new";
  // A leftover temp file is removed so that O_EXCL below can create a fresh one.
  unlink(temp.c_str());
  const int fd = platform::OpenPrivateFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false; else done += static_cast<size_t>(n);
  }
  // The descriptor is always closed, and a failed close fails the write even when every byte went
  // out.
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  // On any failure the temp file is removed and the existing file is left as it was.
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace jrn::engine
