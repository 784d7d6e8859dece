/*
 * Provides Shell_NotifyIconW-style tray icons on Linux for the window thread. Each (window, id)
 * pair owns one Icon in a process-wide list: NIM_ADD creates it, applies the flagged fields and
 * publishes it, NIM_MODIFY applies fields again, and NIM_DELETE destroys it. An Icon shows itself
 * as a StatusNotifierItem through SniItem when one can be created, else as a GtkStatusIcon in the
 * XEmbed tray, and switches between the two as SniItem reports a host appearing or going. Clicks
 * from either route become the window's callback message, carrying the pointer packed by
 * MakeNotifyIconPoint.
 */
#include "platform/tray/notify_icon.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/icon/icon_pixbuf_gtk.h"
#include "platform/kit/message_loop.h"
#include "platform/tray/sni_item.h"

namespace jrn::tray {
namespace {

// The tip is read to at most 127 UTF-16 units, even when no terminator comes first.
constexpr size_t kTipLength = 127;

// The tip as shown: up to the terminator or 127 code units, without a
// surrogate half left at the cut; lone surrogates become U+FFFD.
std::string TipToUtf8(const char16_t* tip) {
  size_t n = 0;
  while (n < kTipLength && tip[n] != 0) ++n;
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = tip[i];
    // A high surrogate followed by a low one combines: D83D DE00 gives 0x1F600, which is then
    // written as four UTF-8 bytes.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && tip[i + 1] >= 0xDC00 && tip[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (tip[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A high surrogate that is the last unit of a tip cut at 127 is dropped, its pair lying past
      // the cut; any other lone surrogate becomes U+FFFD.
      if (i + 1 == n && n == kTipLength && c <= 0xDBFF) break;  // cut in a pair
      c = 0xFFFD;
    }
    // UTF-8 by code point size: below 0x80 one byte, below 0x800 two, below 0x10000 three, else
    // four; U+00E9 gives C3 A9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The program's file name: what hosts show as the item's Id.
std::string ProgramId() {
  std::string id;
  // The basename of the running executable; when it cannot be read, g_get_prgname, and failing
  // both, "tray".
  if (char* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    char* base = g_path_get_basename(exe);
    id = base;
    g_free(base);
    g_free(exe);
  }
  if (id.empty() && g_get_prgname()) id = g_get_prgname();
  return id.empty() ? "tray" : id;
}

class Icon : public SniItem::Delegate {
 public:
  Icon(kit::HWND hwnd, uint32_t id) : hwnd_(hwnd), id_(id) {}
  // Teardown order: the SNI item first, then the status icon, then the pixbuf both were given.
  ~Icon() override {
    sni_.reset();
    HideStatusIcon();
    if (pixbuf_) g_object_unref(pixbuf_);
  }

  kit::HWND hwnd() const { return hwnd_; }
  uint32_t id() const { return id_; }
  TrayRoute route() const { return route_; }

  // Takes the members |data->uFlags| names.
  void Apply(const NOTIFYICONDATAW& data) {
    // NIF_MESSAGE turns click delivery on; until then Click does nothing.
    if (data.uFlags & NIF_MESSAGE) {
      callback_ = data.uCallbackMessage;
      notify_ = true;
    }
    if (data.uFlags & NIF_ICON) {
      // A private copy: the caller may destroy its icon after the call.
      GdkPixbuf* source = platform::IconPixbuf(data.hIcon);
      GdkPixbuf* copy = source ? gdk_pixbuf_copy(source) : nullptr;
      // The copy replaces the old pixbuf; a missing source clears the icon on both routes.
      if (pixbuf_) g_object_unref(pixbuf_);
      pixbuf_ = copy;
      if (sni_) sni_->SetIcon(pixbuf_);
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (status_) gtk_status_icon_set_from_pixbuf(status_, pixbuf_);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (data.uFlags & NIF_TIP) {
      tip_ = TipToUtf8(data.szTip);
      if (sni_) sni_->SetTip(tip_);
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (status_) {
        // An empty tip clears the tooltip, and the title falls back to the program id.
        gtk_status_icon_set_tooltip_text(status_, tip_.empty() ? nullptr : tip_.c_str());
        gtk_status_icon_set_title(status_, tip_.empty() ? ProgramId().c_str() : tip_.c_str());
      }
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }

  // Publishes the icon: a StatusNotifierItem when a watcher is on the
  // session bus, else the XEmbed tray.
  void Show() {
    std::string why;
    // When no StatusNotifierItem can be made, the icon goes to the XEmbed tray; |why| is not read
    // further here.
    sni_ = SniItem::Create(this, ProgramId(), &why);
    if (sni_) {
      sni_->SetIcon(pixbuf_);
      sni_->SetTip(tip_);
      route_ = TrayRoute::kStatusNotifierItem;
    } else {
      ShowStatusIcon();
    }
  }

  bool GetRect(kit::RECT* rect) const {
    if (!status_) return false;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkRectangle area{};
    // Only an embedded status icon has a known geometry; an icon shown only through SNI has no
    // |status_| and reports false.
    const bool known = gtk_status_icon_is_embedded(status_) &&
                       gtk_status_icon_get_geometry(status_, nullptr, &area, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!known) return false;
    *rect = kit::RECT{area.x, area.y, area.x + area.width, area.y + area.height};
    return true;
  }

  // SniItem::Delegate.
  void OnSniClick(bool right, int x, int y) override { Click(right, x, y); }
  // A host going away brings the status icon back, and one returning hides it again; the SNI item
  // itself stays either way.
  void OnSniHosted(bool hosted) override {
    if (hosted) {
      HideStatusIcon();
      route_ = TrayRoute::kStatusNotifierItem;
    } else {
      ShowStatusIcon();
    }
  }

 private:
  void Click(bool right, int x, int y) {
    if (!notify_) return;
    // A window that is gone drops the message (PostMessage fails).
    kit::PostMessage(hwnd_, callback_, MakeNotifyIconPoint(x, y),
                     right ? kit::WM_RBUTTONUP : kit::WM_LBUTTONUP);
  }

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  void ShowStatusIcon() {
    route_ = TrayRoute::kXEmbed;
    // An existing status icon only has its route reset.
    if (status_) return;
    status_ = gtk_status_icon_new();
    gtk_status_icon_set_name(status_, ProgramId().c_str());
    gtk_status_icon_set_title(status_, tip_.empty() ? ProgramId().c_str() : tip_.c_str());
    if (pixbuf_) gtk_status_icon_set_from_pixbuf(status_, pixbuf_);
    gtk_status_icon_set_tooltip_text(status_, tip_.empty() ? nullptr : tip_.c_str());
    g_signal_connect(status_, "button-release-event", G_CALLBACK(&Icon::OnRelease), this);
    gtk_status_icon_set_visible(status_, TRUE);
  }

  void HideStatusIcon() {
    if (!status_) return;
    // Handlers are disconnected before the unref, so a late release event cannot call into an Icon
    // being destroyed.
    g_signal_handlers_disconnect_by_data(status_, this);
    gtk_status_icon_set_visible(status_, FALSE);
    g_object_unref(status_);
    status_ = nullptr;
  }
  G_GNUC_END_IGNORE_DEPRECATIONS

  // The release, so that the message is the button-up Windows sends; the
  // point is the pointer's at the click.
  static gboolean OnRelease(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    // Only the left (1) and right (3) buttons are reported; returning FALSE lets GTK go on
    // handling the event.
    if (event->button != 1 && event->button != 3) return FALSE;
    static_cast<Icon*>(self)->Click(event->button == 3, static_cast<int>(event->x_root),
                                    static_cast<int>(event->y_root));
    return FALSE;
  }

  kit::HWND hwnd_;
  uint32_t id_;
  bool notify_ = false;
  uint32_t callback_ = 0;
  GdkPixbuf* pixbuf_ = nullptr;
  std::string tip_;
  std::unique_ptr<SniItem> sni_;
  GtkStatusIcon* status_ = nullptr;
  TrayRoute route_ = TrayRoute::kNone;
};

std::vector<std::unique_ptr<Icon>>& Icons() {
  // Allocated once and never freed, so the list is not torn down at static destruction.
  static auto* icons = new std::vector<std::unique_ptr<Icon>>;
  return *icons;
}

std::vector<std::unique_ptr<Icon>>::iterator Find(kit::HWND hwnd, uint32_t id) {
  auto& icons = Icons();
  return std::find_if(icons.begin(), icons.end(),
                      [&](const auto& icon) { return icon->hwnd() == hwnd && icon->id() == id; });
}

}  // namespace

bool Shell_NotifyIconW(uint32_t message, NOTIFYICONDATAW* data) {
  // Calls from any thread but the window thread fail, as do calls without data.
  if (!data || !kit::IsWindowThread()) return false;
  auto it = Find(data->hWnd, data->uID);
  const bool known = it != Icons().end();
  switch (message) {
    case NIM_ADD: {
      // A second add for the same window and id fails.
      if (known) return false;
      auto icon = std::make_unique<Icon>(data->hWnd, data->uID);
      icon->Apply(*data);
      icon->Show();
      Icons().push_back(std::move(icon));
      return true;
    }
    case NIM_MODIFY:
      if (!known) return false;
      (*it)->Apply(*data);
      return true;
    case NIM_DELETE:
      if (!known) return false;
      Icons().erase(it);
      return true;
    default:
      return false;
  }
}

bool Shell_NotifyIconGetRect(kit::HWND hwnd, uint32_t id, kit::RECT* rect) {
  if (!rect || !kit::IsWindowThread()) return false;
  auto it = Find(hwnd, id);
  return it != Icons().end() && (*it)->GetRect(rect);
}

kit::WPARAM MakeNotifyIconPoint(int x, int y) {
  // Coordinates are clamped to the signed 16-bit range, then packed x low and y high: (-1, 5)
  // gives 0x0005FFFF.
  x = std::clamp(x, -32768, 32767);
  y = std::clamp(y, -32768, 32767);
  return static_cast<kit::WPARAM>((static_cast<uint32_t>(x) & 0xFFFF) |
                                  ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

kit::POINT NotifyIconPoint(kit::WPARAM wparam) {
  // The casts to int16_t restore the sign: a low half of 0xFFFF reads back as -1.
  return kit::POINT{static_cast<int16_t>(wparam & 0xFFFF),
                    static_cast<int16_t>((wparam >> 16) & 0xFFFF)};
}

TrayRoute GetTrayRoute(kit::HWND hwnd, uint32_t id) {
  if (!kit::IsWindowThread()) return TrayRoute::kNone;
  auto it = Find(hwnd, id);
  return it == Icons().end() ? TrayRoute::kNone : (*it)->route();
}

// Names for logs; kNone and any unknown value read "none".
const char* TrayRouteName(TrayRoute route) {
  switch (route) {
    case TrayRoute::kStatusNotifierItem:
      return "StatusNotifierItem";
    case TrayRoute::kXEmbed:
      return "XEmbed";
    default:
      return "none";
  }
}

}  // namespace jrn::tray
