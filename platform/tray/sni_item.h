// Layer-internal: one StatusNotifierItem on a session-bus connection.
// Window thread only (its D-Bus calls arrive on the thread's main loop).
#ifndef JRN_PLATFORM_TRAY_SNI_ITEM_H_
#define JRN_PLATFORM_TRAY_SNI_ITEM_H_

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <memory>
#include <string>

namespace jrn::tray {

class SniItem {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Activate (left) or ContextMenu (right) with the host's point.
    virtual void OnSniClick(bool right, int x, int y) = 0;
    // A watcher took our registration (true) or left the bus (false).
    virtual void OnSniHosted(bool hosted) = 0;
  };

  // Connects to the session bus on a connection of the item's own,
  // exports the item, takes its name and registers it with the watcher
  // (asynchronously). Null, with the reason in |why|, when there is no bus,
  // no watcher owns org.kde.StatusNotifierWatcher, or the bus refuses the
  // object or the name. |delegate| outlives the item.
  static std::unique_ptr<SniItem> Create(Delegate* delegate, const std::string& id,
                                         std::string* why);
  // Unregisters the object and gives the name back.
  ~SniItem();
  SniItem(const SniItem&) = delete;
  SniItem& operator=(const SniItem&) = delete;

  // Borrowed; null for no icon. Signals NewIcon.
  void SetIcon(GdkPixbuf* pixbuf);
  // UTF-8; signals NewToolTip and NewTitle.
  void SetTip(const std::string& tip);
  const std::string& bus_name() const { return bus_name_; }

 private:
  SniItem(GDBusConnection* bus, Delegate* delegate, std::string id);
  bool WatcherPresent();
  bool Start(std::string* why);
  void Register();
  void Emit(const char* signal);
  GVariant* IconPixmap() const;

  static void OnMethodCall(GDBusConnection*, const char* sender, const char* path,
                           const char* iface, const char* method, GVariant* params,
                           GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* OnGetProperty(GDBusConnection*, const char* sender, const char* path,
                                 const char* iface, const char* property, GError** error,
                                 gpointer self);
  static void OnWatcherAppeared(GDBusConnection*, const char* name, const char* owner,
                                gpointer self);
  static void OnWatcherVanished(GDBusConnection*, const char* name, gpointer self);
  static void OnRegistered(GObject* source, GAsyncResult* result, gpointer self);

  GDBusConnection* bus_;
  Delegate* delegate_;
  std::string id_;
  std::string bus_name_;
  std::string tip_;
  GdkPixbuf* pixbuf_ = nullptr;
  unsigned object_id_ = 0;
  unsigned watch_id_ = 0;
  bool name_owned_ = false;
  unsigned generation_ = 0;  // of the registration that counts
  GCancellable* cancel_;
};

}  // namespace jrn::tray

#endif  // JRN_PLATFORM_TRAY_SNI_ITEM_H_
