// The start-up bench's baseline: a bare WebKitGTK view in a process of its
// own, with nothing of the launcher's layers. It reaches the web client the
// way any browser would on a network that resolves the client's host: a
// plain forwarding proxy sends the host to the stand-in's address, and the
// stand-in's server certificate is allowed for the host up front.
#ifndef JRN_BENCH_LAUNCHER_BARE_VIEW_H_
#define JRN_BENCH_LAUNCHER_BARE_VIEW_H_

#include <string>

namespace jrn::bench {

// What the bare view prints on standard output at its first main-frame
// load end; it then stays (for its memory figures) until it is killed.
constexpr char kBareLoadEndMark[] = "LOAD_END";

struct BareViewOptions {
  std::string url;
  std::string host;         // the url's host, sent to |address|
  std::string address;      // IPv4 text
  std::string server_cert;  // PEM file of the certificate the host serves
  std::string data_dir;     // fresh folder for the view's data and cache
};

// Child mode of the bench; returns the process's exit code.
int RunBareView(const BareViewOptions& options);

}  // namespace jrn::bench

#endif  // JRN_BENCH_LAUNCHER_BARE_VIEW_H_
