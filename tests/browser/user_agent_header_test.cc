// The user agent's header form: a table of agents, each checked against
// WebKit's own rule (its settings keep only a valid header value).
#include <webkit2/webkit2.h>

#include <string>

#include <gtest/gtest.h>

#include "Launcher/startup_steps.h"
#include "platform/engine/user_agent.h"

namespace jrn::engine {
namespace {

// What WebKit made of |agent|: the settings keep their earlier value when
// they refuse one.
std::string AcceptedByWebKit(const std::string& agent) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent(settings, "Marker/1");
  // A refusal is a critical warning; it must not end the test process.
  const GLogLevelFlags fatal = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
  webkit_settings_set_user_agent(settings, agent.c_str());
  g_log_set_always_fatal(fatal);
  std::string kept = webkit_settings_get_user_agent(settings);
  g_object_unref(settings);
  return kept;
}

TEST(UserAgentHeaderTest, NearestValidFormKeepsEveryToken) {
  struct Case {
    std::string agent, header;
  } cases[] = {
      {kUserAgent,
       "Mozilla/5.0 (Windows NT 6.2; WOW64) DovuVuziClient AppleWebKit/537.36 "
       "(KHTML, like Gecko) Chrome/49.0.2623.110 Safari/537.36"},
      {"Plain/1.0", "Plain/1.0"},
      {"A/B/C/D", "A B C/D"},
      {"Name//1", "Name/1"},
      {"/1.0 x", "1.0 x"},
      {"Tab\there  and\r\nbreaks", "Tab here and breaks"},
      {"Nest (a (b) c) End/2", "Nest (a (b) c) End/2"},
      {"Open (never closed", "Open (never closed)"},
      {"Stray) close/1", "Stray close/1"},
      {"Quoted (a\\) b) x", "Quoted (a\\) b) x"},
      {"(Leading comment) Product/1", "Product/1"},
      {"Bad\"chars<>@/1,2", "Badchars/12"},
      {"Ünïcode/1 (ü)", "ncode/1 ()"},
      {"\x01\x7f", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    const std::string header = UserAgentHeaderValue(c.agent);
    EXPECT_EQ(header, c.header);
    if (!header.empty()) {
      EXPECT_EQ(AcceptedByWebKit(header), header);
    }
  }
  // The launcher's own agent is refused as it is: the reason for the above.
  EXPECT_EQ(AcceptedByWebKit(kUserAgent), "Marker/1");
}

TEST(UserAgentHeaderTest, AppVersionIsWhatFollowsMozilla) {
  EXPECT_EQ(AppVersionOf(kUserAgent),
            "5.0 (Windows NT 6.2; WOW64) DovuVuziClient/AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/49.0.2623.110 Safari/537.36");
  EXPECT_EQ(AppVersionOf("Other/1"), "Other/1");
  EXPECT_EQ(AppVersionOf(""), "");
}

}  // namespace
}  // namespace jrn::engine
