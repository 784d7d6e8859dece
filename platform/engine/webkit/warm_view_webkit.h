// The web process started ahead of the first browser (PrewarmWebProcess):
// a view nobody sees, on about:blank (or a document of ours that connects
// ahead, PreconnectAhead), whose process the first browser shares. UI
// thread.
#ifndef JRN_PLATFORM_ENGINE_WEBKIT_WARM_VIEW_WEBKIT_H_
#define JRN_PLATFORM_ENGINE_WEBKIT_WARM_VIEW_WEBKIT_H_

#include <webkit2/webkit2.h>

namespace jrn::engine {

// A new browser view: in the warm view's process when there is one (which
// is then handed over to it), else in a process of its own.
WebKitWebView* NewBrowserView(WebKitWebContext* context);

// Destroys a warm view no browser took over (Shutdown).
void DropWarmView();

}  // namespace jrn::engine

#endif  // JRN_PLATFORM_ENGINE_WEBKIT_WARM_VIEW_WEBKIT_H_
