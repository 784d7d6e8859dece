// Who may use the page-script bridge. A frame may when its document's
// origin is trusted and the page's main frame's origin is a trusted top (a
// trusted page framed by a stranger's is not, nor a page of an API host
// that a navigation made the top). The engine says which frame a message
// came from; the page cannot.
//
// The application names the trusted origins once, before Initialize;
// renderers get them on their command line, since registrations are kept
// there. Each browser also trusts the origin of its own start address.
#ifndef JRN_EASY_CEF_SRC_BRIDGE_ORIGIN_POLICY_H_
#define JRN_EASY_CEF_SRC_BRIDGE_ORIGIN_POLICY_H_

#include <set>
#include <string>
#include <vector>

namespace jrn::easy_cef {

// Carries the trusted origins to the renderers.
inline constexpr char kBridgeOriginsSwitch[] = "bridge-origins";

// "scheme://host[:port]" of an http or https address or origin: scheme and
// host in ASCII lower case, the scheme's default port left out. "" for
// every other scheme (a local file's origin is opaque), an opaque origin
// ("null"), user information, an empty host or characters a host cannot
// hold.
std::string NormalizeOrigin(const std::string& url);

class BridgeOriginPolicy {
 public:
  BridgeOriginPolicy() = default;
  // Normalised; entries that are no http(s) origin are left out. Every one
  // may be a top too.
  explicit BridgeOriginPolicy(const std::vector<std::string>& origins);
  // Only |top_origins| may be the main frame's; they are trusted frames too.
  BridgeOriginPolicy(const std::vector<std::string>& origins,
                     const std::vector<std::string>& top_origins);

  // |origin| is the calling frame's, |top_origin| its page's main frame's.
  // |also| is one more origin trusted for this call, as a top too (a
  // browser's start address); may be "".
  bool Trusts(const std::string& origin, const std::string& top_origin,
              const std::string& also = std::string()) const;

  const std::set<std::string>& origins() const { return origins_; }
  const std::set<std::string>& top_origins() const { return top_origins_; }
  // Comma separated, tops marked with a leading '^'; origins never hold a
  // comma or a caret.
  std::string ToSwitchValue() const;
  static BridgeOriginPolicy FromSwitchValue(const std::string& value);

 private:
  static bool TrustsOne(const std::set<std::string>& set, const std::string& origin,
                        const std::string& also);
  std::set<std::string> origins_;
  std::set<std::string> top_origins_;
};

}  // namespace jrn::easy_cef

#endif  // JRN_EASY_CEF_SRC_BRIDGE_ORIGIN_POLICY_H_
