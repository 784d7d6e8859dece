// The address ranges an HttpDNS answer may name.
#include "Common/Utils/HttpDnsAnswerRange.h"

#include <gtest/gtest.h>

namespace {

// Each range is checked at its first and last address and at the neighbours just outside it. Text
// that is not four dotted decimal parts is refused.
TEST(HttpDnsAnswerRangeTest, EachRangeAndItsEdges) {
  using Range = HttpDnsAnswerRange;
  struct Case {
    const char* address;
    Range range;
  } cases[] = {
      {"0.0.0.0", Range::kRefused},
      {"0.255.255.255", Range::kRefused},
      {"1.0.0.0", Range::kPublic},
      {"9.255.255.255", Range::kPublic},
      {"10.0.0.0", Range::kLocal},
      {"10.255.255.255", Range::kLocal},
      {"11.0.0.0", Range::kPublic},
      {"100.63.255.255", Range::kPublic},
      {"100.64.0.0", Range::kLocal},
      {"100.127.255.255", Range::kLocal},
      {"100.128.0.0", Range::kPublic},
      {"126.255.255.255", Range::kPublic},
      {"127.0.0.1", Range::kLocal},
      {"127.255.255.255", Range::kLocal},
      {"128.0.0.0", Range::kPublic},
      {"169.253.255.255", Range::kPublic},
      {"169.254.0.0", Range::kRefused},
      {"169.254.169.254", Range::kRefused},
      {"169.255.0.0", Range::kPublic},
      {"172.15.255.255", Range::kPublic},
      {"172.16.0.0", Range::kLocal},
      {"172.31.255.255", Range::kLocal},
      {"172.32.0.0", Range::kPublic},
      {"192.167.255.255", Range::kPublic},
      {"192.168.0.0", Range::kLocal},
      {"192.168.255.255", Range::kLocal},
      {"192.169.0.0", Range::kPublic},
      {"223.255.255.255", Range::kPublic},
      {"224.0.0.0", Range::kRefused},
      {"239.255.255.255", Range::kRefused},
      {"240.0.0.0", Range::kRefused},
      {"254.1.2.3", Range::kRefused},
      {"255.255.255.255", Range::kRefused},
      {"10.01.0.1", Range::kLocal},  // leading zeros are decimal
      {"08.8.8.8", Range::kPublic},
      {"1.2.3", Range::kRefused},
      {"1.2.3.4 ", Range::kRefused},
      {"", Range::kRefused},
      {"localhost", Range::kRefused},
  };
  // The address is streamed on failure so the failing row is identifiable.
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyHttpDnsAnswer(c.address), c.range) << c.address;
  }
}

// The flag lets local answers through, while public answers always pass. Refused ranges, such as
// link-local and broadcast addresses, never pass either way.
TEST(HttpDnsAnswerRangeTest, LocalAnswersOnlyWhenTheDeploymentAllowsThem) {
  struct Case {
    const char* address;
    bool allowed_by_default;
    bool allowed_with_leave;
  } cases[] = {
      {"8.8.8.8", true, true},
      {"127.0.0.2", false, true},
      {"100.64.1.1", false, true},
      {"169.254.1.1", false, false},
      {"255.255.255.255", false, false},
  };
  for (const Case& c : cases) {
    // false is the default deployment: only public addresses are accepted.
    EXPECT_EQ(HttpDnsAnswerAllowed(c.address, false), c.allowed_by_default) << c.address;
    EXPECT_EQ(HttpDnsAnswerAllowed(c.address, true), c.allowed_with_leave) << c.address;
  }
}

}  // namespace
