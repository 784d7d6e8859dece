/*
 * Re-adds the file's session cookies to WebKit's cookie store and later writes the store's session
 * cookies back to the file. Restore starts one asynchronous add per cookie plus an idle step.
 * These share one heap Pending, and the last step to finish marks the keeper restored, starts the
 * periodic Save timer and runs |done|. Callbacks reach the keeper only after checking the shared
 * |alive| flag, so answers that come after destruction leave it alone.
 */
#include "platform/engine/webkit/session_cookies_webkit.h"

#include <libsoup/soup.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/engine/engine_log.h"
#include "platform/engine/webkit/session_cookie_file.h"

namespace jrn::engine {

// Heap state shared by the callbacks of one Restore or Save. FinishRestoreStep or the Save
// callback deletes it. Holding |calls_in_flight| keeps the counter valid after the keeper is gone.
struct SessionCookieKeeper::Pending {
  std::weak_ptr<bool> alive;
  SessionCookieKeeper* keeper;
  std::function<void()> done;
  // Restore steps still due: for 3 cookies it starts at 4, and the fourth step to finish does the
  // work.
  size_t left = 0;
  std::shared_ptr<bool> written;
  std::shared_ptr<int> calls_in_flight;
};

SessionCookieKeeper::SessionCookieKeeper(WebKitCookieManager* manager, std::string file,
                                         std::shared_ptr<int> calls_in_flight)
    : manager_(WEBKIT_COOKIE_MANAGER(g_object_ref(manager))),
      file_(std::move(file)),
      calls_in_flight_(std::move(calls_in_flight)) {}

// Clearing the flag makes pending callbacks skip the keeper. The timer goes because its data is
// the raw keeper pointer.
SessionCookieKeeper::~SessionCookieKeeper() {
  *alive_ = false;
  if (timer_) g_source_remove(timer_);
  g_object_unref(manager_);
}

void SessionCookieKeeper::FinishRestoreStep(Pending* p) {
  // Only the call that brings |left| to zero goes on, and it frees |p| whether or not the keeper
  // still lives.
  if (--p->left > 0) return;
  if (auto alive = p->alive.lock(); alive && *alive) {
    SessionCookieKeeper* self = p->keeper;
    self->restored_ = true;
    // The timer starts only now, so a periodic save never writes a list missing cookies not yet
    // re-added.
    self->timer_ = g_timeout_add_seconds(
        kSessionCookieSaveSeconds,
        [](gpointer data) -> gboolean {
          static_cast<SessionCookieKeeper*>(data)->Save(nullptr);
          return G_SOURCE_CONTINUE;
        },
        self);
    if (p->done) p->done();
  }
  delete p;
}

void SessionCookieKeeper::Restore(std::function<void()> done) {
  const std::vector<StoredCookie> cookies = ReadSessionCookieFile(file_);
  // One step per cookie and one for this call, so |done| never runs inside it.
  auto* pending = new Pending{alive_, this, std::move(done), cookies.size() + 1, nullptr,
                              calls_in_flight_};
  for (const StoredCookie& c : cookies) {
    // A max-age of -1 makes a cookie with no expiry, so Save counts it as a session cookie again.
    SoupCookie* cookie = soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.c_str(),
                                         c.path.c_str(), -1);
    soup_cookie_set_secure(cookie, c.secure);
    soup_cookie_set_http_only(cookie, c.http_only);
    soup_cookie_set_same_site_policy(cookie, static_cast<SoupSameSitePolicy>(c.same_site));
    // Raised before each add and lowered in its callback, so the counter's owner can tell answers
    // are still due.
    ++*calls_in_flight_;
    webkit_cookie_manager_add_cookie(
        manager_, cookie, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
          auto* p = static_cast<Pending*>(data);
          --*p->calls_in_flight;
          FinishRestoreStep(p);
        },
        pending);
    soup_cookie_free(cookie);
  }
  if (!cookies.empty()) ENGINE_LOG(INFO) << "restoring " << cookies.size() << " session cookies";
  // With an empty file, this idle source alone brings |left| from 1 to 0.
  g_idle_add(
      [](gpointer data) -> gboolean {
        FinishRestoreStep(static_cast<Pending*>(data));
        return G_SOURCE_REMOVE;
      },
      pending);
}

// The timer passes null. SaveAndWait passes a flag that is set once the answer is handled, even
// when nothing was written.
void SessionCookieKeeper::Save(std::shared_ptr<bool> written) {
  auto* pending = new Pending{alive_, this, nullptr, 1, std::move(written), calls_in_flight_};
  ++*calls_in_flight_;
  webkit_cookie_manager_get_all_cookies(
      manager_, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        --*p->calls_in_flight;
        GList* all = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                  result, nullptr);
        auto alive = p->alive.lock();
        if (alive && *alive) {
          std::vector<StoredCookie> session;
          for (GList* l = all; l; l = l->next) {
            auto* c = static_cast<SoupCookie*>(l->data);
            if (soup_cookie_get_expires(c)) continue;  // the SQLite store keeps it
            // Null fields become empty strings, and a null path becomes "/", matching
            // StoredCookie's default.
            session.push_back(StoredCookie{
                soup_cookie_get_name(c) ? soup_cookie_get_name(c) : "",
                soup_cookie_get_value(c) ? soup_cookie_get_value(c) : "",
                soup_cookie_get_domain(c) ? soup_cookie_get_domain(c) : "",
                soup_cookie_get_path(c) ? soup_cookie_get_path(c) : "/",
                soup_cookie_get_secure(c) != FALSE, soup_cookie_get_http_only(c) != FALSE,
                static_cast<int>(soup_cookie_get_same_site_policy(c))});
          }
          if (!WriteSessionCookieFile(p->keeper->file_, session)) {
            ENGINE_LOG(ERROR) << "session cookies not saved";
          }
        }
        g_list_free_full(all, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        if (p->written) *p->written = true;
      },
      pending);
}

void SessionCookieKeeper::SaveAndWait(int timeout_ms) {
  // Before the restore the store holds only part of the list: saving then
  // would lose the rest.
  if (!restored_) return;
  auto written = std::make_shared<bool>(false);
  Save(written);
  // With a timeout of 0 or less, the loop below never turns and the save completes only if the
  // main loop runs later.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!*written && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    if (!*written) g_usleep(1000);
  }
}

}  // namespace jrn::engine
