// The launcher's short-lived background threads (the start-up probes, the
// plug-in loader, the HttpDNS check). Nobody waits for them except the
// shut-down: each is counted (and joined once finished), so the shut-down
// can wait for them before it tears down the libraries and statics they
// use. Any thread.
#ifndef LAUNCHER_UI_BACKGROUND_THREADS_H_
#define LAUNCHER_UI_BACKGROUND_THREADS_H_

#include <functional>
#include <string>
#include <vector>

namespace background_threads {

// Runs |body| on a new thread counted under |name|.
void Start(const std::string& name, std::function<void()> body);
// True when no counted thread runs any more within |timeout_ms|.
bool WaitAll(int timeout_ms);
// Names of the counted threads still running.
std::vector<std::string> Running();

}  // namespace background_threads

#endif  // LAUNCHER_UI_BACKGROUND_THREADS_H_
