// Screen size, scale and window size on a private Xvfb whose geometry and
// GDK scale the program's build chooses (JRN_TEST_SCREEN, JRN_TEST_GDK_SCALE,
// and the suite names).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Common/Utils/Utils.h"
#include "Launcher/Logic/AppSettings.h"
#include "tests/settings/install_fixture.h"

namespace jrn::test {
namespace {

// A global environment runs before any test, so the display and the GDK scale exist before
// anything opens GDK.
class PrivateDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    // GDK_SCALE and the x11 backend must be in the environment before GDK first reads it.
    setenv("GDK_SCALE", JRN_TEST_GDK_SCALE, 1);
    setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(StartPrivateDisplay(JRN_TEST_SCREEN));
  }
};
// Registration happens during static initialization, before the test runner starts; gtest takes
// ownership of the environment object.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

// What each registered screen must give.
struct Screen {
  const char* geometry;
  const char* gdk_scale;
  float scale;
  int physical_width, physical_height;
  bool large;
  // Config "Width"/"Height" -> window size and small-screen flag.
  struct Fit {
    int config_width, config_height;
    int width, height;
    bool small;
  } fits[3];
};

// Each entry lists geometry, GDK scale, expected scale, physical size and large flag, then three
// config-to-window fits; e.g. on 1920x1080, Width=2500 Height=900 gives 1920x900 (width capped to
// the screen), and Width=1000 Height=0 gives the 1400x850 default.
const Screen kScreens[] = {
    {"1920x1080x24", "1", 1.0f, 1920, 1080, false,
     {{1000, 0, 1400, 850, false}, {2500, 900, 1920, 900, false}, {0, 5000, 1400, 1080, false}}},
    {"1366x768x24", "1", 1.0f, 1366, 768, false,
     {{2500, 1000, 1200, 650, true}, {0, 0, 1200, 650, true}, {1300, 700, 1200, 650, true}}},
    {"2560x1440x24", "2", 2.0f, 2560, 1440, true,
     {{2000, 1000, 2000, 1000, false}, {3000, 1600, 2560, 1440, false}, {0, 0, 1400, 850, false}}},
};

// Picks the entry matching both build macros; an unregistered pair fails the test but still
// returns the first entry so callers have something to read.
const Screen& CurrentScreen() {
  for (const Screen& s : kScreens)
    if (std::strcmp(JRN_TEST_SCREEN, s.geometry) == 0 &&
        std::strcmp(JRN_TEST_GDK_SCALE, s.gdk_scale) == 0)
      return s;
  ADD_FAILURE() << "unregistered screen";
  return kScreens[0];
}

// Sizes are physical pixels: at GDK scale 2 the 2560x1440 screen still reports 2560x1440, with
// scale 2.0.
TEST(JRN_SCREEN_SUITE, ReportsPhysicalPixelsAndTheScale) {
  const Screen& screen = CurrentScreen();
  EXPECT_EQ(CSystemSize::GetScaleFactor(), screen.scale);
  int width = 0, height = 0;
  ASSERT_TRUE(CSystemSize::GetScreenSize(width, height));
  EXPECT_EQ(width, screen.physical_width);
  EXPECT_EQ(height, screen.physical_height);
  // Without a window manager the work area is the whole screen.
  ASSERT_TRUE(CSystemSize::GetFullScreenSize(width, height));
  EXPECT_EQ(width, screen.physical_width);
  EXPECT_EQ(CSystemSize::IsLargeScreen(), screen.large);
}

using JRN_WINDOW_SUITE = InstallTest;

TEST_F(JRN_WINDOW_SUITE, FitsTheConfiguredSizeToTheScreen) {
  for (const Screen::Fit& fit : CurrentScreen().fits) {
    SCOPED_TRACE(std::to_string(fit.config_width) + "x" + std::to_string(fit.config_height));
    // Only Width and Height are written, so each case starts from a config without other keys.
    WriteConfig("[app]\nWidth=" + std::to_string(fit.config_width) +
                "\nHeight=" + std::to_string(fit.config_height) + "\n");
    // Paths are reinitialized after every write so the new Width and Height are read rather than
    // earlier values.
    InitConfigPaths();
    int width = 0, height = 0;
    bool small = false;
    GetWindowSize(width, height, small);
    EXPECT_EQ(width, fit.width);
    EXPECT_EQ(height, fit.height);
    EXPECT_EQ(small, fit.small);
  }
}

}  // namespace
}  // namespace jrn::test
