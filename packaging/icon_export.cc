// Build tool: writes the launcher's built-in icon (the same .ico that is
// embedded as resource 202) as PNG files for the hicolor icon theme.
//   jrn_icon_export <icon.ico> <out folder> <name> <size>...
// makes <out folder>/<size>x<size>/apps/<name>.png for each size, scaled
// from the largest image the .ico holds.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <icon.ico> <out folder> <name> <size>...\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  // The .ico loader picks the largest image of the file.
  GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
  if (source == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error ? error->message : "unreadable");
    return 1;
  }
  const int source_size = gdk_pixbuf_get_width(source);
  for (int i = 4; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > 1024) {
      std::fprintf(stderr, "bad size: %s\n", argv[i]);
      return 2;
    }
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
    if (!saved) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error ? error->message : "not written");
      return 1;
    }
  }
  g_object_unref(source);
  return 0;
}
