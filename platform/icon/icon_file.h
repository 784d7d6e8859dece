// Icons loaded from image files. HICON is opaque to the launcher; the
// window kit turns it into a GdkPixbuf with icon_pixbuf_gtk.h.
#ifndef JRN_PLATFORM_ICON_ICON_FILE_H_
#define JRN_PLATFORM_ICON_ICON_FILE_H_

#include <cstddef>
#include <string>

namespace jrn::platform {

struct IconImage;
using HICON = IconImage*;

// The system icon edge (SM_CXICON rounded up to a multiple of 16): 32.
int SystemIconSize();
// Loads |path| (.ico, .png, ... whatever gdk-pixbuf reads) scaled to
// |size| x |size|. Null on failure. The caller owns the result.
HICON LoadIconImage(const std::string& path, int size);
// The same from image bytes in memory (an embedded icon resource).
HICON LoadIconImageFromMemory(const void* data, size_t length, int size);
void DestroyIconImage(HICON icon);
int IconWidth(HICON icon);
int IconHeight(HICON icon);

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_ICON_ICON_FILE_H_
