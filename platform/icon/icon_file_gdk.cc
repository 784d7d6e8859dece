/*
 * Loads images through gdk-pixbuf into an IconImage that holds one pixbuf reference each, so
 * DestroyIconImage's single unref and delete release it. IconPixbuf lends that pixbuf out without
 * a new reference.
 */
#include "platform/icon/icon_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/icon/icon_pixbuf_gtk.h"

namespace jrn::platform {

struct IconImage {
  GdkPixbuf* pixbuf;
};

int SystemIconSize() {
  const int metric = 32;  // SM_CXICON at 96 dpi
  // (32 + 15) / 16 * 16 = 47 / 16 * 16 = 2 * 16 = 32.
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

HICON LoadIconImageFromMemory(const void* data, size_t length, int size) {
  if (!data || length == 0 || size <= 0) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_set_size(loader, size, size);
  bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), length, nullptr);
  // Close runs even after a failed write, and both must succeed.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns its pixbuf; the extra reference keeps it alive after the loader is
  // unreferenced.
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf ? new IconImage{pixbuf} : nullptr;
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
