// Certificates of a deployment's own CA for the browser. WebKit's network
// session only knows the system's store; a certificate that chains to the
// deployment's CA and names one of the deployment's hosts is checked here
// and then allowed for that host alone
// (webkit_web_context_allow_tls_certificate_for_host), which covers every
// later load of the host, sub-resources included. WebKit keeps such an
// allowance for the network process's life, whatever its expiry, so a
// certificate close to its end is not allowed at all.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/engine/engine_log.h"
#include "platform/engine/network_proxy.h"
#include "platform/engine/webkit/engine_state_webkit.h"
#include "platform/engine/webkit/tls_trust_webkit.h"

namespace jrn::engine {

namespace {

constexpr guint kHandshakeTimeoutSeconds = 5;
constexpr auto kAllowWait = std::chrono::seconds(5);
// An allowance outlives the certificate's expiry inside WebKit; one with
// less than this left is refused (see docs/engine.md).
constexpr GTimeSpan kMinimumLifeLeft = G_TIME_SPAN_DAY;

std::mutex g_lock;
GTlsDatabase* g_database = nullptr;  // the extra CAs; owned
// Hosts (lower case) the extra CAs may vouch for.
std::set<std::string> g_scope;
// Changes whenever the CAs or the scope are replaced or reset: an allow
// decided under an older one is not made.
uint64_t g_generation = 0;
// Cancelled by ResetExtraTrust: checks under way end at once. Owned.
GCancellable* g_cancellable = nullptr;
// (host, DER) of every certificate allowed under the current generation.
std::set<std::pair<std::string, std::string>> g_allowed;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return text;
}

GTlsDatabase* DatabaseRef(uint64_t* generation) {
  std::lock_guard<std::mutex> hold(g_lock);
  *generation = g_generation;
  return g_database ? G_TLS_DATABASE(g_object_ref(g_database)) : nullptr;
}

GCancellable* CancellableRef() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_cancellable) g_cancellable = g_cancellable_new();
  return G_CANCELLABLE(g_object_ref(g_cancellable));
}

std::string Der(GTlsCertificate* certificate) {
  GByteArray* der = nullptr;
  g_object_get(certificate, "certificate", &der, nullptr);
  if (!der) return "";
  std::string bytes(reinterpret_cast<const char*>(der->data), der->len);
  g_byte_array_unref(der);
  return bytes;
}

bool InScope(const std::string& host) {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_scope.count(host) > 0;
}

bool AlreadyAllowed(const std::string& host, const std::string& der) {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_allowed.count({host, der}) > 0;
}

bool HostAllowed(const std::string& host) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_allowed.lower_bound({host, ""});
  return it != g_allowed.end() && it->first == host;
}

bool LastsLongEnough(GTlsCertificate* certificate) {
  GDateTime* end = g_tls_certificate_get_not_valid_after(certificate);
  if (!end) return false;
  GDateTime* now = g_date_time_new_now_utc();
  const bool enough = g_date_time_difference(end, now) >= kMinimumLifeLeft;
  g_date_time_unref(now);
  g_date_time_unref(end);
  return enough;
}

// The chain verifies against the extra CAs alone, for |host|, now.
bool VerifiesForHost(GTlsDatabase* database, GTlsCertificate* certificate,
                     const std::string& host) {
  if (!database || !certificate || host.empty()) return false;
  GSocketConnectable* identity = g_network_address_new(host.c_str(), 443);
  GError* error = nullptr;
  GTlsCertificateFlags flags = g_tls_database_verify_chain(
      database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
      G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  g_object_unref(identity);
  if (error) {
    g_error_free(error);
    return false;
  }
  return flags == 0;
}

// Why |certificate| may not be allowed for |host|; empty when it may.
std::string RefusalOf(GTlsDatabase* database, GTlsCertificate* certificate,
                      const std::string& host) {
  if (!InScope(host)) return "not a deployment host";
  if (!VerifiesForHost(database, certificate, host)) return "does not verify";
  if (!LastsLongEnough(certificate)) return "expires within a day";
  return "";
}

// UI thread. Made only while |generation| is still the current one.
bool AllowNow(GTlsCertificate* certificate, const std::string& host, uint64_t generation) {
  EngineStateWebKit* state = GetEngineState();
  if (!state || !state->context) return false;
  std::lock_guard<std::mutex> hold(g_lock);
  if (generation != g_generation) return false;
  webkit_web_context_allow_tls_certificate_for_host(state->context, certificate, host.c_str());
  return true;
}

// Counts as allowed only once the network process has the allowance:
// a tunnel answered earlier would meet a handshake WebKit still refuses.
void MarkAllowed(const std::string& host, const std::string& der, uint64_t generation) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (generation == g_generation) g_allowed.insert({host, der});
}

// Runs |done| once the network process has handled every message sent to
// it so far (the allow among them): a round trip on the same channel.
// UI thread.
void AfterNetworkProcessCaughtUp(std::function<void()> done) {
  EngineStateWebKit* state = GetEngineState();
  if (!state || !state->data_manager) return done();
  auto* hold = new std::function<void()>(std::move(done));
  webkit_website_data_manager_fetch(
      state->data_manager, WEBKIT_WEBSITE_DATA_HSTS_CACHE, nullptr,
      [](GObject* manager, GAsyncResult* result, gpointer data) {
        auto* callback = static_cast<std::function<void()>*>(data);
        GList* list = webkit_website_data_manager_fetch_finish(
            WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        (*callback)();
        delete callback;
      },
      hold);
}

struct AllowTask {
  GTlsCertificate* certificate;
  std::string host;
  uint64_t generation = 0;
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  bool allowed = false;

  void Finish(bool result) {
    std::lock_guard<std::mutex> g(lock);
    if (done) return;
    allowed = result;
    done = true;
    cv.notify_all();
  }
};

// Allows waited for now; a new generation ends their waits.
std::set<std::shared_ptr<AllowTask>> g_pending;  // under g_lock

// Drops every allowance and ends the checks and allows under way. Under
// g_lock; the caller finishes |pending| outside it.
void NewGenerationLocked(std::set<std::shared_ptr<AllowTask>>* pending) {
  ++g_generation;
  g_allowed.clear();
  if (g_cancellable) {
    g_cancellable_cancel(g_cancellable);
    g_object_unref(g_cancellable);
    g_cancellable = nullptr;
  }
  pending->swap(g_pending);
}

void FinishRefused(const std::set<std::shared_ptr<AllowTask>>& tasks) {
  for (const auto& task : tasks) task->Finish(false);
}

// Hands the allow to the UI thread and waits, bounded, until the network
// process has it (so a tunnel answered next meets an allowed certificate).
// Not on the UI thread.
bool AllowFromAnyThread(GTlsCertificate* certificate, const std::string& host,
                        uint64_t generation) {
  if (OnEngineUiThread()) return false;
  auto task = std::make_shared<AllowTask>();
  task->certificate = G_TLS_CERTIFICATE(g_object_ref(certificate));
  task->host = host;
  task->generation = generation;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (generation != g_generation) {
      g_object_unref(task->certificate);
      return false;
    }
    g_pending.insert(task);
  }
  auto* handed = new std::shared_ptr<AllowTask>(task);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        std::shared_ptr<AllowTask> t = *static_cast<std::shared_ptr<AllowTask>*>(data);
        if (!AllowNow(t->certificate, t->host, t->generation)) {
          t->Finish(false);
        } else {
          AfterNetworkProcessCaughtUp([t, der = Der(t->certificate)] {
            MarkAllowed(t->host, der, t->generation);
            t->Finish(true);
          });
        }
        return G_SOURCE_REMOVE;
      },
      handed,
      [](gpointer data) {
        auto* t = static_cast<std::shared_ptr<AllowTask>*>(data);
        g_object_unref((*t)->certificate);
        delete t;
      });
  bool allowed;
  {
    std::unique_lock<std::mutex> wait(task->lock);
    task->cv.wait_for(wait, kAllowWait, [&] { return task->done; });
    allowed = task->allowed;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  g_pending.erase(task);
  return allowed && generation == g_generation;
}

std::string HostOf(const char* uri) {
  if (!uri) return "";
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return "";
  const char* host = g_uri_get_host(parsed);
  std::string result = host ? Lower(host) : "";
  g_uri_unref(parsed);
  return result;
}

}  // namespace

bool SetExtraTrustedCa(const std::string& ca_file) {
  GTlsDatabase* database = nullptr;
  if (!ca_file.empty()) {
    GError* error = nullptr;
    database = g_tls_file_database_new(ca_file.c_str(), &error);
    if (!database) {
      ENGINE_LOG(ERROR) << "extra CA file not usable: " << ca_file << ": "
                        << (error ? error->message : "");
      if (error) g_error_free(error);
    }
  }
  std::set<std::shared_ptr<AllowTask>> pending;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_database) g_object_unref(g_database);
    g_database = database;
    NewGenerationLocked(&pending);
  }
  FinishRefused(pending);
  return database != nullptr;
}

void AddExtraTrustedHost(const std::string& host) {
  if (host.empty()) return;
  std::lock_guard<std::mutex> hold(g_lock);
  g_scope.insert(Lower(host));
}

void ResetExtraTrust() {
  std::set<std::shared_ptr<AllowTask>> pending;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_database) g_object_unref(g_database);
    g_database = nullptr;
    g_scope.clear();
    NewGenerationLocked(&pending);
  }
  FinishRefused(pending);
}

bool TrustHostCertificate(const std::string& host_name, int port, const std::string& address) {
  if (OnEngineUiThread()) return false;  // it would hold the UI thread for a handshake
  const std::string host = Lower(host_name);
  uint64_t generation = 0;
  GTlsDatabase* database = DatabaseRef(&generation);
  if (!database || host.empty() || port <= 0 || port > 65535 || !InScope(host)) {
    if (database) g_object_unref(database);
    return false;
  }
  if (HostAllowed(host)) {
    g_object_unref(database);
    return true;
  }
  bool allowed = false;
  std::string refusal;
  GError* error = nullptr;
  GCancellable* cancellable = CancellableRef();
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, kHandshakeTimeoutSeconds);
  g_socket_client_set_enable_proxy(client, FALSE);
  GSocketConnection* connection = g_socket_client_connect_to_host(
      client, (address.empty() ? host : address).c_str(), static_cast<guint16>(port), cancellable,
      &error);
  GIOStream* tls = nullptr;
  if (connection) {
    GSocketConnectable* identity = g_network_address_new(host.c_str(), static_cast<guint16>(port));
    // Only the extra CAs: a certificate the system trusts needs nothing
    // here. Given at construction, so the system's store (several MiB of
    // parsed certificates, kept for the process's life) is never loaded.
    tls = G_IO_STREAM(g_initable_new(
        g_tls_backend_get_client_connection_type(g_tls_backend_get_default()), cancellable,
        &error, "base-io-stream", connection, "server-identity", identity, "database", database,
        nullptr));
    g_object_unref(identity);
  }
  if (tls) {
    if (g_tls_connection_handshake(G_TLS_CONNECTION(tls), cancellable, &error)) {
      GTlsCertificate* peer = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls));
      refusal = peer ? RefusalOf(database, peer, host) : "no certificate";
      if (refusal.empty()) allowed = AllowFromAnyThread(peer, host, generation);
    }
    g_io_stream_close(tls, nullptr, nullptr);
    g_object_unref(tls);
  }
  if (!allowed) {
    ENGINE_LOG(ERROR) << "certificate of " << host << " not trusted: "
                      << (error ? error->message : refusal.empty() ? "does not verify" : refusal);
  }
  if (error) g_error_free(error);
  if (connection) g_object_unref(connection);
  g_object_unref(client);
  g_object_unref(cancellable);
  g_object_unref(database);
  return allowed;
}

bool RetryWithExtraTrust(WebKitWebView* view, const char* uri, GTlsCertificate* certificate,
                         GTlsCertificateFlags errors) {
  // Only a certificate whose sole fault is an issuer we do not know yet.
  if (!view || !certificate || errors != G_TLS_CERTIFICATE_UNKNOWN_CA) return false;
  const std::string host = HostOf(uri);
  uint64_t generation = 0;
  GTlsDatabase* database = DatabaseRef(&generation);
  if (!database) return false;
  // Allowed already and still refused: WebKit found another fault.
  std::string refusal = AlreadyAllowed(host, Der(certificate))
                            ? "refused although allowed"
                            : RefusalOf(database, certificate, host);
  g_object_unref(database);
  if (refusal.empty() && !AllowNow(certificate, host, generation)) refusal = "trust changed";
  if (!refusal.empty()) {
    ENGINE_LOG(ERROR) << "certificate of " << host << " not trusted: " << refusal;
    return false;
  }
  // Loads again once the network process knows the certificate, unless
  // the view went meanwhile.
  auto gone = std::make_shared<bool>(false);
  g_object_ref(view);
  const gulong watch = g_signal_connect_data(
      view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
      gone.get(), nullptr, G_CONNECT_DEFAULT);
  const std::string again = uri;
  AfterNetworkProcessCaughtUp([view, again, gone, watch, host, generation,
                               der = Der(certificate)] {
    MarkAllowed(host, der, generation);
    if (!*gone) {
      g_signal_handler_disconnect(view, watch);
      if (GetEngineState()) webkit_web_view_load_uri(view, again.c_str());
    }
    g_object_unref(view);
  });
  return true;
}

}  // namespace jrn::engine
