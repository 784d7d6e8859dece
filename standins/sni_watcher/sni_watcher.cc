// Stand-in of a panel's StatusNotifierWatcher on the session bus (the one
// DBUS_SESSION_BUS_ADDRESS names). It owns org.kde.StatusNotifierWatcher,
// records the items that register, reads their properties and clicks them
// on request. One line per event on stdout:
//   ready | lost
//   registered <service>            unregistered <service>
//   prop <service> <Name> <value>   (values C-escaped; IconPixmap is
//                                    "<w>x<h> <hex of ARGB bytes>" or "none")
//   props-end <service>             signal <service> <Name>
//   done <command> | error <command> <message>
// Commands on stdin, one per line:
//   props <service> | activate <service> <x> <y> | menu <service> <x> <y>
//   secondary <service> <x> <y> | scroll <service> <delta>
// It ends when stdin closes. With --refuse it answers every registration
// with an error, as a watcher that is shutting down may.
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The watcher's well-known name and object path. main owns the name and registers the object at
// the path. EmitWatcherSignal also uses them as the path and interface of every signal it sends.
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// Passed as the argument of Properties.GetAll for "props". It is also the interface of Activate,
// ContextMenu, SecondaryActivate and Scroll, and the interface filter of each item's signal
// subscription.
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";

// main parses this and exports its first interface at kWatcherPath, so only the methods and
// properties listed here reach OnMethodCall and OnGetProperty.
constexpr char kIntrospection[] = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
</node>)xml";

// One registered item: bus_name and path say where calls go, and watch and signals are the two
// GDBus subscription ids that Forget must release (0 means none).
struct Item {
  std::string bus_name;
  std::string path;
  unsigned watch = 0;
  unsigned signals = 0;
};

// Process-wide state used by the callbacks that the main loop dispatches. g_items is keyed by the
// service string printed in every output line. g_input holds stdin bytes after the last newline
// until the rest of the line arrives.
GDBusConnection* g_bus = nullptr;
bool g_refuse = false;
GMainLoop* g_loop = nullptr;
std::map<std::string, Item> g_items;  // by service
std::string g_input;

// Flushes after each line so that a reader on a pipe sees every event at once.
void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// g_strescape turns control characters, quotes and backslashes into C escapes (a newline becomes
// \n), so every value stays on one output line.
std::string Escape(const char* text) {
  char* e = g_strescape(text, nullptr);
  std::string out = e;
  g_free(e);
  return out;
}

// Emits two lowercase hex digits per byte, high nibble first; for example, byte 0xA5 gives "a5".
std::string Hex(const guchar* data, gsize n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (gsize i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

void EmitWatcherSignal(const char* name, const std::string& service) {
  g_dbus_connection_emit_signal(g_bus, nullptr, kWatcherPath, kWatcherName, name,
                                g_variant_new("(s)", service.c_str()), nullptr);
}

// Does nothing for an unknown service. Otherwise it releases the name watch and the signal
// subscription, whose destroy notifies free their key strings, then erases the entry, prints the
// line and emits Unregistered.
void Forget(const std::string& service) {
  auto it = g_items.find(service);
  if (it == g_items.end()) return;
  if (it->second.watch) g_bus_unwatch_name(it->second.watch);
  if (it->second.signals) g_dbus_connection_signal_unsubscribe(g_bus, it->second.signals);
  g_items.erase(it);
  Say("unregistered " + service);
  EmitWatcherSignal("StatusNotifierItemUnregistered", service);
}

// Copies the key before calling Forget, because Forget unwatches the name and that watch's destroy
// notify frees the string that data points to, while Forget still reads its argument by reference.
void OnItemVanished(GDBusConnection*, const char*, gpointer data) {
  auto* service = static_cast<std::string*>(data);
  std::string copy = *service;
  Forget(copy);
}

// data is the service key given at subscribe time. Only the signal's member name is printed, not
// its arguments.
void OnItemSignal(GDBusConnection*, const char*, const char*, const char*, const char* name,
                  GVariant*, gpointer data) {
  Say("signal " + *static_cast<std::string*>(data) + " " + name);
}

// all is the a{sv} dictionary returned by GetAll. Strings are printed escaped, booleans as true or
// false and int32 values in decimal. ToolTip is printed as its title, a pixmap array by its first
// entry only, and any other value as escaped GVariant text.
void PrintProps(const std::string& service, GVariant* all) {
  GVariantIter iter;
  const char* key;
  GVariant* value;
  g_variant_iter_init(&iter, all);
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    std::string k = key;
    std::string shown;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      shown = Escape(g_variant_get_string(value, nullptr));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
      shown = g_variant_get_boolean(value) ? "true" : "false";
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
      shown = std::to_string(g_variant_get_int32(value));
    } else if (k == "ToolTip" && g_variant_is_of_type(value, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
      const char* title = "";
      // Child 2 of (s a(iiay) s s) is the title; "&s" borrows the string from value, so it needs
      // no free.
      g_variant_get_child(value, 2, "&s", &title);
      shown = Escape(title);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE("a(iiay)"))) {
      // An empty array prints "none". Otherwise only the first pixmap is shown; for example, a 2x1
      // image with 8 bytes prints "2x1 " followed by 16 hex digits.
      if (g_variant_n_children(value) == 0) {
        shown = "none";
      } else {
        GVariant* first = g_variant_get_child_value(value, 0);
        gint32 w = 0, h = 0;
        GVariant* bytes = nullptr;
        // "@ay" returns the byte array as a new reference, which is released below together with
        // first.
        g_variant_get(first, "(ii@ay)", &w, &h, &bytes);
        gsize n = 0;
        const guchar* data = static_cast<const guchar*>(
            g_variant_get_fixed_array(bytes, &n, 1));
        shown = std::to_string(w) + "x" + std::to_string(h) + " " + Hex(data, n);
        g_variant_unref(bytes);
        g_variant_unref(first);
      }
    } else {
      char* printed = g_variant_print(value, FALSE);
      shown = Escape(printed);
      g_free(printed);
    }
    Say("prop " + service + " " + k + " " + shown);
    // g_variant_iter_next hands out a new reference to each value, so each one is released after
    // it is printed.
    g_variant_unref(value);
  }
  Say("props-end " + service);
}

// The context of one item call. It is heap-allocated in CallItem and deleted in OnCallDone.
struct Pending {
  std::string command;
  std::string service;
};

// Every call started by CallItem ends here, with either a reply or an error (including the 10 s
// timeout), and prints exactly one "error" or "done" line. For "props", the prop and props-end
// lines come before "done".
void OnCallDone(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    Say("error " + pending->command + " " + Escape(error->message));
    g_error_free(error);
  } else {
    if (pending->command == "props") {
      // GetAll replies with the tuple (a{sv}), and child 0 is the dictionary.
      GVariant* all = g_variant_get_child_value(reply, 0);
      PrintProps(pending->service, all);
      g_variant_unref(all);
    }
    Say("done " + pending->command);
    g_variant_unref(reply);
  }
  delete pending;
}

// An unknown service gets an error line at once. args arrives floating from g_variant_new, so it
// is sunk and released here; on the other path, g_dbus_connection_call consumes the floating
// reference.
void CallItem(const std::string& command, const std::string& service, const char* iface,
              const char* method, GVariant* args) {
  auto it = g_items.find(service);
  if (it == g_items.end()) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    Say("error " + command + " unknown item " + service);
    return;
  }
  // The call is asynchronous with a 10000 ms timeout, and the Pending passes to OnCallDone.
  g_dbus_connection_call(g_bus, it->second.bus_name.c_str(), it->second.path.c_str(), iface,
                         method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                         &OnCallDone, new Pending{command, service});
}

// Parses "<command> <service> [numbers]" split on whitespace and ignores a blank line. A missing
// number prints an error and makes no call. For example, "activate org.example.Item 10 20" calls
// Activate(10, 20) on that item.
void RunCommand(const std::string& line) {
  std::istringstream in(line);
  std::string command, service;
  in >> command >> service;
  if (command.empty()) return;
  int a = 0, b = 0;
  if (command == "props") {
    CallItem(command, service, "org.freedesktop.DBus.Properties", "GetAll",
             g_variant_new("(s)", kItemInterface));
  } else if (command == "activate" || command == "menu" || command == "secondary") {
    if (!(in >> a >> b)) return Say("error " + command + " needs x and y");
    const char* method = command == "activate" ? "Activate"
                         : command == "menu"   ? "ContextMenu"
                                               : "SecondaryActivate";
    CallItem(command, service, kItemInterface, method, g_variant_new("(ii)", a, b));
  } else if (command == "scroll") {
    if (!(in >> a)) return Say("error scroll needs a delta");
    // Scroll is always sent with the "vertical" orientation.
    CallItem(command, service, kItemInterface, "Scroll", g_variant_new("(is)", a, "vertical"));
  } else {
    Say("error " + command + " unknown command");
  }
}

// A read of 0 (stdin closed) or an error quits the main loop, which ends the program. A read can
// split or join lines, so bytes collect in g_input and only complete lines are run; a trailing
// fragment waits for the next read.
gboolean OnInput(int fd, GIOCondition, gpointer) {
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    g_main_loop_quit(g_loop);
    return G_SOURCE_REMOVE;
  }
  g_input.append(buffer, static_cast<size_t>(n));
  size_t end;
  while ((end = g_input.find('\n')) != std::string::npos) {
    std::string line = g_input.substr(0, end);
    g_input.erase(0, end + 1);
    RunCommand(line);
  }
  return G_SOURCE_CONTINUE;
}

// Host registration is accepted and otherwise ignored. For an item, the reply goes out before any
// bookkeeping.
void OnMethodCall(GDBusConnection*, const char* sender, const char*, const char*,
                  const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                  gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierHost") == 0) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  const char* arg = "";
  g_variant_get(params, "(&s)", &arg);
  if (g_refuse) {
    Say(std::string("refused ") + arg);
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "not taking items");
    return;
  }
  Item item;
  std::string service;
  // A leading '/' marks an object path on the sender's own connection, and the key becomes sender
  // plus path; for example, ":1.42" and "/item" give ":1.42/item". A bus name instead gets the
  // default item path.
  if (arg[0] == '/') {  // an object path on the caller's own connection
    item.bus_name = sender;
    item.path = arg;
    service = std::string(sender) + arg;
  } else if (g_dbus_is_name(arg)) {
    item.bus_name = arg;
    item.path = "/StatusNotifierItem";
    service = arg;
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               "not a bus name or object path");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // This check comes after the reply, so a repeated registration still succeeds for the caller but
  // changes nothing and announces nothing.
  if (g_items.count(service)) return;
  auto& stored = g_items[service] = item;
  // Each subscription gets its own heap copy of the key, freed by its own destroy notify when
  // Forget unsubscribes, so the two never share one string.
  auto* key = new std::string(service);
  // When the item's bus name loses its owner, OnItemVanished forgets the item.
  stored.watch = g_bus_watch_name_on_connection(
      g_bus, item.bus_name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, &OnItemVanished, key,
      [](gpointer p) { delete static_cast<std::string*>(p); });
  auto* key2 = new std::string(service);
  // Subscribes to every signal of kItemInterface that the item's bus name sends from its path, so
  // each such signal prints a "signal" line.
  stored.signals = g_dbus_connection_signal_subscribe(
      g_bus, item.bus_name.c_str(), kItemInterface, nullptr, item.path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &OnItemSignal, key2,
      [](gpointer p) { delete static_cast<std::string*>(p); });
  Say("registered " + service);
  EmitWatcherSignal("StatusNotifierItemRegistered", service);
}

// RegisteredStatusNotifierItems lists the service keys in map (sorted) order.
// IsStatusNotifierHostRegistered is always true and ProtocolVersion is 0. Any other name fails
// with UNKNOWN_PROPERTY.
GVariant* OnGetProperty(GDBusConnection*, const char*, const char*, const char*,
                        const char* name, GError** error, gpointer) {
  if (g_strcmp0(name, "RegisteredStatusNotifierItems") == 0) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const auto& [service, item] : g_items) g_variant_builder_add(&b, "s", service.c_str());
    return g_variant_builder_end(&b);
  }
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace

// The object is registered before the name is requested, so it is in place by the time "ready" is
// printed. With DO_NOT_QUEUE, a name already owned elsewhere reaches the lost handler, which
// prints "lost" and ends the loop instead of waiting in line.
int main(int argc, char** argv) {
  // Only the first argument is examined.
  g_refuse = argc > 1 && g_strcmp0(argv[1], "--refuse") == 0;
  GError* error = nullptr;
  g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!g_bus) {
    // If there is no session bus, it prints "lost" with the reason and exits with status 1 before
    // any loop runs.
    Say(std::string("lost ") + error->message);
    return 1;
  }
  g_loop = g_main_loop_new(nullptr, FALSE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // There is no setter, so every property is read-only.
  static const GDBusInterfaceVTable vtable = {&OnMethodCall, &OnGetProperty, nullptr, {}};
  g_dbus_connection_register_object(g_bus, kWatcherPath, node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_bus_own_name_on_connection(
      g_bus, kWatcherName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char*, gpointer) { Say("ready"); },
      [](GDBusConnection*, const char*, gpointer) {
        Say("lost");
        g_main_loop_quit(g_loop);
      },
      nullptr, nullptr);
  // stdin readiness drives OnInput, and the loop runs until stdin closes or the name is lost.
  g_unix_fd_add(STDIN_FILENO, G_IO_IN, &OnInput, nullptr);
  g_main_loop_run(g_loop);
  g_dbus_node_info_unref(node);
  return 0;
}
