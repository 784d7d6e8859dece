#include "platform/engine/preconnect_origin.h"

#include <gtest/gtest.h>

#include <string>

namespace jrn::engine {
namespace {

TEST(PreconnectOriginTest, OnlyAPlainHttpsOriginPasses) {
  struct Case {
    std::string url;
    std::string origin;
  } cases[] = {
      {"https://web.platform.test:18443/?ver=1", "https://web.platform.test:18443"},
      {"https://Web.Example.COM/index.html#x", "https://web.example.com"},
      {"HTTPS://a.b", "https://a.b"},
      {"https://127.0.0.2:0443", "https://127.0.0.2:443"},
      {"https://h?q=1", "https://h"},
      // Another scheme, or none.
      {"http://web.example.com/", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"web.example.com", ""},
      {"https://", ""},
      // Whatever could leave the attribute or name someone else.
      {"https://a\"><script>x</script>", ""},
      {"https://a'b", ""},
      {"https://user:pass@host/", ""},
      {"https://host name/", ""},
      {"https://[::1]:443/", ""},
      {"https://host\n.example/", ""},
      {std::string("https://a\0b", 11), ""},
      {"https://.leading/", ""},
      {"https://-leading/", ""},
      {"https://" + std::string(254, 'a'), ""},
      // Ports out of range or not numbers.
      {"https://h:", ""},
      {"https://h:0", ""},
      {"https://h:65536", ""},
      {"https://h:123456", ""},
      {"https://h:-1", ""},
      {"https://h:80:80", ""},
      {"https://h:8x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PreconnectOrigin(c.url), c.origin) << c.url;
}

}  // namespace
}  // namespace jrn::engine
