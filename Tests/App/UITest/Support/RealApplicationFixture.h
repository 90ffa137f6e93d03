#pragma once
// A test volume in a mount namespace of its own and a virtual display, for tests that run the
// staged application as a keyboard user does; the main window found by its start folder and the
// quit through Ctrl+Q.

#include "UITest/Support/UITestDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace zorvik::uitest {

class RealApplicationFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds startLimit{60};

    std::optional<TestVolume> volume;
    std::unique_ptr<VirtualDisplay> display;

    void SetUp() override;

    std::string startTitle() const { return volume->start().string(); }
    // Waits for the main window and gives it the keyboard.
    Window mainWindow(RunningApp& app);
    // Ctrl+Q in the window: the application ends with 0 and the test mode wrote nothing to the
    // sentinel HOME.
    void quit(RunningApp& app, const Window& window);
};

}  // namespace zorvik::uitest
