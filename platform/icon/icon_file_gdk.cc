#include "platform/icon/icon_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/icon/icon_pixbuf_gtk.h"

namespace jrn::platform {

struct IconImage {
  GdkPixbuf* pixbuf;
};

int SystemIconSize() {
  const int metric = 32;  // SM_CXICON at 96 dpi
  return (metric + 15) / 16 * 16;
}

HICON LoadIconImage(const std::string& path, int size) {
  if (path.empty() || size <= 0) return nullptr;
  GError* error = nullptr;
  // .ico files hold several sizes; gdk-pixbuf picks the best one to scale.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_file_at_scale(path.c_str(), size, size, FALSE, &error);
  if (!pixbuf) {
    if (error) g_error_free(error);
    return nullptr;
  }
  return new IconImage{pixbuf};
}

void DestroyIconImage(HICON icon) {
  if (!icon) return;
  g_object_unref(icon->pixbuf);
  delete icon;
}

int IconWidth(HICON icon) { return icon ? gdk_pixbuf_get_width(icon->pixbuf) : 0; }
int IconHeight(HICON icon) { return icon ? gdk_pixbuf_get_height(icon->pixbuf) : 0; }

GdkPixbuf* IconPixbuf(HICON icon) { return icon ? icon->pixbuf : nullptr; }

}  // namespace jrn::platform
