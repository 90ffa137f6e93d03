#include "UITest/Support/RealApplicationFixture.h"

namespace zorvik::uitest {

using namespace std::chrono_literals;

void RealApplicationFixture::SetUp() {
    volume.reset();
    if (auto made = TestVolume::make()) volume.emplace(std::move(*made));
    if (!volume) GTEST_SKIP() << "no mount namespace of its own: the test volume needs root";
    display = VirtualDisplay::start();
    ASSERT_TRUE(display) << "Xvfb did not start";
}

Window RealApplicationFixture::mainWindow(RunningApp& app) {
    auto window = display->waitForWindow(startTitle(), within(startLimit));
    EXPECT_TRUE(window) << app.standardError();
    if (!window) return {};
    display->focus(*window);
    return *window;
}

void RealApplicationFixture::quit(RunningApp& app, const Window& window) {
    display->focus(window);
    display->press("ctrl+q");
    EXPECT_EQ(app.waitForExit(within(30s)), 0) << app.standardError();
    EXPECT_TRUE(isEmptyFolder(app.sentinel())) << "the test mode wrote to the sentinel HOME";
}

}  // namespace zorvik::uitest
