// The deployment CA's side of "load-failed-with-tls-errors". UI thread.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_TLS_TRUST_WEBKIT_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_TLS_TRUST_WEBKIT_H_

#include <webkit2/webkit2.h>

namespace jrn::engine {

// True when |certificate| failed only for lack of trust, chains to an
// extra CA (SetExtraTrustedCa) and names |uri|'s host, and was not allowed
// before: it is then allowed for that host and |view| loads |uri| again
// from the main loop. False leaves the failure as it is.
bool RetryWithExtraTrust(WebKitWebView* view, const char* uri, GTlsCertificate* certificate,
                         GTlsCertificateFlags errors);

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_TLS_TRUST_WEBKIT_H_
