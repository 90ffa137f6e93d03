// The start-up side of the UI-test host mode: which arguments ask for it, the switches never taken
// as paths to open, the environment that moves every user location into the test home, and the
// opener that records instead of launching.

#include "App/UITest/UITestLaunch.h"

#include "Commands/CommandServices.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zorvik::app {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSPath;
using Args = std::vector<std::string>;

TEST(UITestLaunchTest, OnlyTheHomeSwitchesAskForTheModeAndNoSwitchIsAPath) {
    EXPECT_FALSE(UITestLaunch::requested({"/a", "-ZorvikTestList", "/b"}));
    EXPECT_TRUE(UITestLaunch::requested({"-ZorvikTestToken"}));
    EXPECT_TRUE(UITestLaunch::requested({"/a", "-ZorvikTestHome", "/mnt/x"}));
    const Args arguments{"-ZorvikTestHome", "/mnt/ZORV-UI-00000000/home", "/tmp/a", "-ZorvikTestList", "/x|/y",
                         "/tmp/b", "-ZorvikTestWindowSize"};
    EXPECT_EQ(UITestLaunch::withoutSwitches(arguments), (Args{"/tmp/a", "/tmp/b"}));
}

TEST(UITestLaunchTest, TheEnvironmentPointsEveryUserLocationIntoTheHome) {
    UITestLaunch launch{};
    launch.home.volumeRoot = FSPath::local("/mnt/ZORV-UI-0a0b0c0d");
    launch.home.home = FSPath::local("/mnt/ZORV-UI-0a0b0c0d/home");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"HOME", "/mnt/ZORV-UI-0a0b0c0d/home"},
        {"XDG_DATA_HOME", "/mnt/ZORV-UI-0a0b0c0d/home/.local/share"},
        {"XDG_CONFIG_HOME", "/mnt/ZORV-UI-0a0b0c0d/home/.config"},
        {"XDG_CACHE_HOME", "/mnt/ZORV-UI-0a0b0c0d/home/.cache"},
        {"XDG_STATE_HOME", "/mnt/ZORV-UI-0a0b0c0d/home/.local/state"},
        {"XDG_RUNTIME_DIR", "/mnt/ZORV-UI-0a0b0c0d/home/.run"},
    };
    EXPECT_EQ(launch.environment(), expected);
}

class RecordingInner final : public commands::ItemOpener {
public:
    int calls = 0;
    void open(const FSPath&, std::function<void(bool)>) override { ++calls; }
    void edit(const FSPath&, std::function<void()>) override { ++calls; }
    void quickLook(const std::vector<FSPath>&, std::function<void()> done) override {
        ++quickLooks;
        done();
    }
    void reveal(const std::vector<FSPath>&) override { ++calls; }
    std::vector<Application> applications(const FSPath&) override { return {"x.desktop"}; }
    void openWith(const FSPath&, const Application&, std::function<void()>) override { ++calls; }
    void chooseApplication(const FSPath&, std::function<void(std::optional<Application>)>) override { ++calls; }
    int quickLooks = 0;
};

TEST(UITestLaunchTest, TheOpenerRecordsOpeningsAndLaunchesNothing) {
    platform::testing::TempFolder temp;
    appshell::UITestHome home;
    home.volumeRoot = FSPath::local(temp.path().string());
    home.home = FSPath::local((temp.path() / "home").string());
    std::filesystem::create_directories(temp.path() / "home");
    auto inner = std::make_shared<RecordingInner>();
    const auto opener = UITestLaunch::recordingOpener(home, inner);
    std::optional<bool> accepted;
    opener->open(FSPath::local("/v/a.txt"), [&](bool ok) { accepted = ok; });
    int done = 0;
    opener->edit(FSPath::local("/v/b.txt"), [&] { ++done; });
    opener->openWith(FSPath::local("/v/c.txt"), "x.desktop", [&] { ++done; });
    std::optional<std::optional<std::string>> chosen;
    opener->chooseApplication(FSPath::local("/v/d.txt"), [&](std::optional<std::string> app) { chosen = app; });
    opener->quickLook({FSPath::local("/v/e.txt")}, [&] { ++done; });
    opener->reveal({FSPath::local("/v/f.txt")});
    EXPECT_EQ(accepted, true);
    EXPECT_EQ(done, 3);
    ASSERT_TRUE(chosen);  // answered, with nothing chosen
    EXPECT_EQ(*chosen, std::nullopt);
    EXPECT_EQ(inner->calls, 0);
    EXPECT_EQ(inner->quickLooks, 1);
    std::ifstream in(temp.path() / "home/opened.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "open /v/a.txt\nedit /v/b.txt\nopen /v/c.txt\nopen /v/d.txt\n");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::app
