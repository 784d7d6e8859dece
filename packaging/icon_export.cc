// Build tool: writes the launcher's built-in icon (the same .ico that is
// embedded as resource 202) as PNG files for the hicolor icon theme.
//   jrn_icon_export <icon.ico> <out folder> <name> <size>...
// makes <out folder>/<size>x<size>/apps/<name>.png for each size, scaled
// from the largest image the .ico holds.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// The .ico loader of gdk-pixbuf skips PNG-compressed entries (the 256 x 256
// one of a modern icon), so the largest entry is picked here and decoded on
// its own: PNG data as PNG, a bitmap entry as a one-entry .ico.
GdkPixbuf* LoadLargestIcon(const char* path, std::string* error) {
  // A file that cannot be opened gives an empty string, which the size check below reports as not
  // an icon file.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Little-endian reads with no bounds check; every caller checks the size first.
  auto u16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The 6-byte icon header: reserved field 0, type 1 for an icon, and the entry count at offset 4.
  if (bytes.size() < 6 || u16(0) != 0 || u16(2) != 1) {
    *error = "not an icon file";
    return nullptr;
  }
  const unsigned count = u16(4);
  // Each directory entry is 16 bytes after the header, so 3 entries need at least 54 bytes.
  if (bytes.size() < 6 + 16ul * count || count == 0) {
    *error = "truncated icon directory";
    return nullptr;
  }
  size_t best = 0;
  unsigned best_size = 0, best_bits = 0;
  for (unsigned i = 0; i < count; ++i) {
    const size_t entry = 6 + 16ul * i;
    // A width byte of 0 means 256.
    const unsigned size = static_cast<unsigned char>(bytes[entry]) == 0
                              ? 256 : static_cast<unsigned char>(bytes[entry]);
    const unsigned bits = u16(entry + 6);
    // A size tie is broken by bit depth, so a 32-bit 48 px entry beats an 8-bit one; full ties
    // keep the first entry.
    if (size > best_size || (size == best_size && bits > best_bits)) {
      best = entry;
      best_size = size;
      best_bits = bits;
    }
  }
  // The entry's data length is at +8 and its file offset at +12.
  const size_t length = u32(best + 8), offset = u32(best + 12);
  // Written as length > size - offset after the offset check, so offset + length cannot overflow.
  if (offset > bytes.size() || length > bytes.size() - offset) {
    *error = "icon entry outside the file";
    return nullptr;
  }
  std::string data = bytes.substr(offset, length);
  const bool png = data.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0;
  if (!png) {
    // A one-entry .ico is built from the 6-byte header with its count set to 1, plus the chosen
    // 16-byte entry. The entry's offset field (its bytes 12 to 15) is rewritten to 22 = 6 + 16,
    // the position right after these headers.
    std::string single = bytes.substr(0, 6) + bytes.substr(best, 16);
    single[4] = 1;
    single[5] = 0;
    const uint32_t at = 22;
    for (int k = 0; k < 4; ++k) single[6 + 12 + k] = static_cast<char>((at >> (8 * k)) & 0xff);
    data = single + data;
  }
  GError* gerror = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(png ? "png" : "ico", &gerror);
  GdkPixbuf* pixbuf = nullptr;
  if (loader && gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data()),
                                        data.size(), &gerror) &&
      gdk_pixbuf_loader_close(loader, &gerror)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns its pixbuf, so a reference is taken for the pixbuf to outlive the unref
    // below; the caller owns the result.
    if (pixbuf) g_object_ref(pixbuf);
  }
  // The message is copied into the string before the GError is freed.
  if (!pixbuf) *error = gerror ? gerror->message : "undecodable icon entry";
  if (gerror) g_error_free(gerror);
  if (loader) g_object_unref(loader);
  return pixbuf;
}

int main(int argc, char** argv) {
  // Needs at least one size after the three fixed arguments.
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <icon.ico> <out folder> <name> <size>...\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  std::string load_error;
  GdkPixbuf* source = LoadLargestIcon(argv[1], &load_error);
  if (source == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[1], load_error.c_str());
    return 1;
  }
  // Only the width is used, as if the source were square.
  const int source_size = gdk_pixbuf_get_width(source);
  for (int i = 4; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    // Sizes from 1 to 1024 are accepted; atoi gives 0 for text that is not a number, so that is
    // rejected too.
    if (size <= 0 || size > 1024) {
      std::fprintf(stderr, "bad size: %s\n", argv[i]);
      return 2;
    }
    // Only a warning; the scaled-up file is still written.
    if (size > source_size)
      std::fprintf(stderr, "warning: %dx%d scaled up from %dx%d\n", size, size, source_size,
                   source_size);
    const std::string folder = std::string(argv[2]) + "/" + std::to_string(size) + "x" +
                               std::to_string(size) + "/apps";
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
      std::fprintf(stderr, "cannot create %s\n", folder.c_str());
      return 1;
    }
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
    const std::string path = folder + "/" + argv[3] + ".png";
    const gboolean saved = gdk_pixbuf_save(scaled, path.c_str(), "png", &error, nullptr);
    g_object_unref(scaled);
    // Stops at the first failure; sizes written before it stay on disk.
    if (!saved) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error ? error->message : "not written");
      return 1;
    }
  }
  g_object_unref(source);
  return 0;
}
