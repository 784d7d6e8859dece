/*
 * Exports one StatusNotifierItem on a private session-bus connection and keeps it registered with
 * whichever process owns the watcher name. Create connects, checks that a watcher exists, then
 * Start exports the object at /StatusNotifierItem, takes a name unique to the process and watches
 * the watcher name. Each appearance of the watcher sends an asynchronous
 * RegisterStatusNotifierItem whose answer reaches the delegate through OnSniHosted, while a
 * disappearance reports false at once. A generation counter shared by Register, OnRegistered and
 * OnWatcherVanished drops answers that a later event has made stale. Hosts read state through
 * OnGetProperty, hear of changes through the signals SetIcon and SetTip emit, and send clicks
 * through OnMethodCall.
 */
#include "platform/tray/sni_item.h"

#include <unistd.h>

#include <atomic>

namespace jrn::tray {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
// Bounds every synchronous and asynchronous bus call in this file, so a daemon or watcher that
// never answers stalls the window thread for at most five seconds.
constexpr int kBusTimeoutMs = 5000;

// GDBus checks incoming calls and property reads against this description, so a method or property
// missing here never reaches OnMethodCall or OnGetProperty, and a call whose arguments do not
// match the declared signature, such as an Activate without (ii), is refused before the handler
// sees it.
constexpr char kIntrospection[] = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// The function-local static parses the XML once and keeps the node for the life of the process.
// The description holds a single interface, at index 0, and the result is null only if parsing
// fails.
GDBusInterfaceInfo* ItemInterfaceInfo() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node ? node->interfaces[0] : nullptr;
}

// A typed empty a(iiay) for pixmap properties that have nothing to show. It is returned floating,
// so whoever wraps or returns it takes ownership.
GVariant* EmptyPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// What a pending registration needs to tell whether it is still current.
struct RegisterCall {
  // The item's address is enough to check the generation, because the destructor cancels every
  // pending call first and a cancelled answer never touches the item.
  SniItem* item;
  unsigned generation;
};

}  // namespace

// Takes over the connection reference from Create. cancel_ is created here so that every failure
// path after construction can hand a valid cancellable to the destructor.
SniItem::SniItem(GDBusConnection* bus, Delegate* delegate, std::string id)
    : bus_(bus), delegate_(delegate), id_(std::move(id)), cancel_(g_cancellable_new()) {}

std::unique_ptr<SniItem> SniItem::Create(Delegate* delegate, const std::string& id,
                                         std::string* why) {
  GError* error = nullptr;
  // Only resolves the session bus address, without connecting; a null result means no session bus
  // is configured.
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    if (why) *why = std::string("no session bus: ") + error->message;
    g_error_free(error);
    return nullptr;
  }
  // A connection of our own: the shared one ends the process when the bus
  // goes away, and closing ours gives every name of the item back at once.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!bus) {
    if (why) *why = std::string("no session bus: ") + error->message;
    g_error_free(error);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // From here on, each failed return destroys the item, and its destructor closes and unrefs the
  // connection.
  std::unique_ptr<SniItem> item(new SniItem(bus, delegate, id));
  // The check comes before anything is exported, so no object or name is published when nothing
  // could host the icon, and the null result lets the caller pick another route.
  if (!item->WatcherPresent()) {
    if (why) *why = "no StatusNotifierWatcher on the session bus";
    return nullptr;
  }
  if (!item->Start(why)) return nullptr;
  return item;
}

bool SniItem::WatcherPresent() {
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
  // A failed or timed-out call counts the same as a watcher that is absent.
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

bool SniItem::Start(std::string* why) {
  // There is no set_property entry because every property is read-only.
  static const GDBusInterfaceVTable vtable = {&SniItem::OnMethodCall, &SniItem::OnGetProperty,
                                              nullptr, {}};
  GError* error = nullptr;
  // The item itself is the user data for both handlers. object_id_ stays zero on failure, which
  // the destructor tests.
  object_id_ = g_dbus_connection_register_object(bus_, kItemPath, ItemInterfaceInfo(), &vtable,
                                                 this, nullptr, &error);
  if (!object_id_) {
    if (why) *why = std::string("item not exported: ") + error->message;
    g_error_free(error);
    return false;
  }
  static std::atomic<unsigned> counter{0};
  // The process id together with the counter makes names unique across processes and among items
  // in one process; for example, process 4242's second item takes
  // org.kde.StatusNotifierItem-4242-2.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
              std::to_string(++counter);
  // The bus daemon answers this itself, so waiting cannot meet a peer that
  // waits for us.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
  if (!reply) {
    if (why) *why = std::string("name refused: ") + error->message;
    g_error_free(error);
    return false;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  // Any answer other than primary owner means the name stays with another connection.
  if (result != 1 /* PRIMARY_OWNER */) {
    if (why) *why = "name " + bus_name_ + " is taken";
    return false;
  }
  // Set only once the name is really held, so the destructor releases a name only when it owns it.
  name_owned_ = true;
  // The first "appeared" registers the item; later ones re-register it
  // with a watcher that came back.
  watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &SniItem::OnWatcherAppeared,
                                             &SniItem::OnWatcherVanished, this, nullptr);
  // Returns before the watcher has answered; hosting is reported later through OnSniHosted.
  return true;
}

SniItem::~SniItem() {
  // Cancelling first makes a pending OnRegistered see G_IO_ERROR_CANCELLED and leave the dying
  // item alone; unwatching next stops further appeared and vanished calls.
  g_cancellable_cancel(cancel_);
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
  // Releasing on a closed connection could only fail, so that case is skipped; closing the
  // connection below drops the name either way.
  if (name_owned_ && !g_dbus_connection_is_closed(bus_)) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  if (!g_dbus_connection_is_closed(bus_)) g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
  g_object_unref(cancel_);
  if (pixbuf_) g_object_unref(pixbuf_);
}

// The new pixbuf is referenced before the old one is released, so passing the current pixbuf again
// cannot free it.
void SniItem::SetIcon(GdkPixbuf* pixbuf) {
  if (pixbuf) g_object_ref(pixbuf);
  if (pixbuf_) g_object_unref(pixbuf_);
  pixbuf_ = pixbuf;
  // Hosts react to NewIcon by re-reading IconPixmap, which converts the current pixbuf_.
  Emit("NewIcon");
}

void SniItem::SetTip(const std::string& tip) {
  tip_ = tip;
  // Title and ToolTip are both built from tip_, so both signals are sent.
  Emit("NewTitle");
  Emit("NewToolTip");
}

void SniItem::Emit(const char* signal) {
  // Does nothing before the object is exported or after the bus has closed. The null destination
  // broadcasts the signal to every listener.
  if (!object_id_ || g_dbus_connection_is_closed(bus_)) return;
  g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, signal, nullptr,
                                nullptr);
}

void SniItem::Register() {
  // Each attempt takes a new generation, and only the newest one's answer counts. The RegisterCall
  // is freed in OnRegistered on every path.
  auto* call = new RegisterCall{this, ++generation_};
  // The null reply type accepts any answer. cancel_ ties the call to the item's lifetime.
  g_dbus_connection_call(bus_, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, cancel_,
                         &SniItem::OnRegistered, call);
}

void SniItem::OnRegistered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<RegisterCall*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) g_variant_unref(reply);
  // Cancelled: the item is gone and |call->item| must not be touched.
  bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  // For example, a registration sent at generation 1 whose success arrives after a vanish raised
  // the generation to 2 is ignored, so a late success cannot override the false already reported.
  // A reply is success and any error, including a timeout, is false.
  if (!cancelled && call->generation == call->item->generation_)
    call->item->delegate_->OnSniHosted(reply != nullptr);
  delete call;
}

void SniItem::OnWatcherAppeared(GDBusConnection*, const char*, const char*, gpointer self) {
  static_cast<SniItem*>(self)->Register();
}

void SniItem::OnWatcherVanished(GDBusConnection*, const char*, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  ++item->generation_;  // an answer still on its way is stale now
  // Reported at once without waiting for anything; the next appearance registers again through
  // Register.
  item->delegate_->OnSniHosted(false);
}

void SniItem::OnMethodCall(GDBusConnection*, const char*, const char*, const char*,
                           const char* method, GVariant* params,
                           GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  const bool activate = g_strcmp0(method, "Activate") == 0;
  // ContextMenu becomes the delegate's right click and Activate its left click.
  const bool menu = g_strcmp0(method, "ContextMenu") == 0;
  if (activate || menu) {
    gint32 x = 0, y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    // The message is queued before the caller hears back.
    item->delegate_->OnSniClick(menu, x, y);
    // The delegate has already run, which is how the queued message comes first.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // SecondaryActivate and Scroll mean nothing to a notification-area icon.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Converts pixbuf_ into a one-entry a(iiay) of width, height and ARGB32 bytes. Any format it
// cannot read yields an empty array, so the property read itself never fails.
GVariant* SniItem::IconPixmap() const {
  if (!pixbuf_) return EmptyPixmaps();
  const int w = gdk_pixbuf_get_width(pixbuf_);
  const int h = gdk_pixbuf_get_height(pixbuf_);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf_);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf_);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf_);
  // Only 8-bit RGB with enough channels passes; a 3-channel RGB image or a 4-channel RGBA image is
  // accepted.
  if (gdk_pixbuf_get_colorspace(pixbuf_) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf_) != 8 || channels < (alpha ? 4 : 3) || w <= 0 ||
      h <= 0)
    return EmptyPixmaps();
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf_);
  // ARGB32 in network byte order: A, R, G, B for every pixel.
  auto* argb = static_cast<guchar*>(g_malloc(static_cast<gsize>(w) * h * 4));
  for (int y = 0; y < h; ++y) {
    // Rows are stepped by rowstride, not w*channels, because rows may be padded; a 3-pixel RGB row
    // is 9 bytes of data but can lie 12 bytes apart.
    const guchar* row = src + static_cast<gsize>(y) * stride;
    for (int x = 0; x < w; ++x) {
      const guchar* p = row + x * channels;
      guchar* d = argb + (static_cast<gsize>(y) * w + x) * 4;
      // An RGBA pixel (10, 20, 30, 128) becomes the bytes 128, 10, 20, 30; an image without alpha
      // gets 0xFF, fully opaque.
      d[0] = alpha ? p[3] : 0xFF;
      d[1] = p[0];
      d[2] = p[1];
      d[3] = p[2];
    }
  }
  // The variant takes over argb and frees it with g_free when it is destroyed, so the buffer is
  // not freed here.
  GVariant* bytes = g_variant_new_from_data(G_VARIANT_TYPE("ay"), argb,
                                            static_cast<gsize>(w) * h * 4, TRUE, g_free, argb);
  GVariant* one = g_variant_new("(ii@ay)", w, h, bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
}

// Returns a new variant that GDBus sends and releases. The unknown-property error is set only for
// names the introspection lets through but this chain does not handle.
GVariant* SniItem::OnGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                 const char* name, GError** error, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  const std::string p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(item->id_.c_str());
  if (p == "Title")
    return g_variant_new_string(item->tip_.empty() ? item->id_.c_str() : item->tip_.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconPixmap") return item->IconPixmap();
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return EmptyPixmaps();
  // Empty names leave hosts with IconPixmap as the only image source.
  if (p == "IconThemePath" || p == "IconName" || p == "OverlayIconName" ||
      p == "AttentionIconName" || p == "AttentionMovieName")
    return g_variant_new_string("");
  if (p == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", EmptyPixmaps(), item->tip_.c_str(), "");
  // False tells hosts to call Activate on a left click rather than expect a menu.
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace jrn::tray
