// The test home: the refusals in their order, the derived places, and the real mount and marker
// lookups on a test volume mounted in a namespace of the test's own.

#include "AppShell/UITestHost/UITestHome.h"
#include "AppShell/UITestHost/UITestHost.h"
#include "AppShell/UITestHost/TestVolume.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSPath;
using R = UITestHomeRejection;

constexpr const char* goodToken = "3f2a9c01-5b7e-4d21-9a63-0c1d2e3f4a5b";

struct HomeCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<R> expected;  // none: accepted
    std::string mountAnswer = "/mnt/ZORV-UI-3f2a9c01";
    std::optional<std::string> marker = std::string(goodToken);
};

std::vector<std::string> homeArgs(const std::string& home, const std::string& token = goodToken) {
    return {"zorvik", "-ZorvikTestHome", home, "-ZorvikTestToken", token};
}

TEST(UITestHomeValidation, RefusesInOrderAndAccepts) {
    const std::string upperToken = "3F2A9C01-5B7E-4D21-9A63-0C1D2E3F4A5B";
    const std::vector<HomeCase> cases = {
        {"home switch last", {"-ZorvikTestToken", goodToken, "-ZorvikTestHome"}, R::missingHome},
        {"token switch last", {"-ZorvikTestHome", "/mnt/ZORV-UI-3f2a9c01/h", "-ZorvikTestToken"}, R::missingToken},
        {"token not a UUID, before the relative home",
         homeArgs("mnt/ZORV-UI-3f2a9c01/h", "3f2a9c01-5b7e-4d21-9a63-0c1d2e3f4a5g"), R::malformedToken},
        {"relative home", homeArgs("mnt/ZORV-UI-3f2a9c01/home"), R::notAbsolute},
        {"home value that is a switch", {"-ZorvikTestToken", goodToken, "-ZorvikTestHome", "-ZorvikTestHome", "/mnt/ZORV-UI-3f2a9c01/h"},
         R::notAbsolute},
        {"dot-dot", homeArgs("/mnt/ZORV-UI-3f2a9c01/a/../b"), R::dotComponent},
        {"dot", homeArgs("/mnt/ZORV-UI-3f2a9c01/./b"), R::dotComponent},
        {"NUL", homeArgs(std::string("/mnt/ZORV-UI-3f2a9c01/a\0b", 25)), R::dotComponent},
        {"upper-case volume digits", homeArgs("/mnt/ZORV-UI-3F2A9C01/home"), R::notOnTestVolume},
        {"seven digits", homeArgs("/mnt/ZORV-UI-3f2a9c0/home"), R::notOnTestVolume},
        {"under a user's home", homeArgs("/home/someone/h"), R::notOnTestVolume},
        {"the volume folder itself", homeArgs("/mnt"), R::notOnTestVolume},
        {"under another volume root", homeArgs("/media/ZORV-UI-3f2a9c01/h"), R::notOnTestVolume},
        {"digits of another token", homeArgs("/mnt/ZORV-UI-3f2a9c02/h"), R::volumeTokenMismatch},
        {"volume root", homeArgs("/mnt/ZORV-UI-3f2a9c01"), R::isVolumeRoot},
        {"folder that is no mount point", homeArgs("/mnt/ZORV-UI-3f2a9c01/h"), R::notMounted, "/"},
        {"marker missing", homeArgs("/mnt/ZORV-UI-3f2a9c01/h"), R::markerMissing, "/mnt/ZORV-UI-3f2a9c01",
         std::nullopt},
        {"marker of another run", homeArgs("/mnt/ZORV-UI-3f2a9c01/h"), R::tokenMismatch, "/mnt/ZORV-UI-3f2a9c01",
         std::string("3f2a9c01-0000-4000-8000-000000000000")},
        {"marker in another case", homeArgs("/mnt/ZORV-UI-3f2a9c01/h", upperToken), R::tokenMismatch,
         "/mnt/ZORV-UI-3f2a9c01", std::string(goodToken)},
        {"shallowest home", homeArgs("/mnt/ZORV-UI-3f2a9c01/h"), std::nullopt},
        {"doubled slashes", homeArgs("/mnt//ZORV-UI-3f2a9c01//home/"), std::nullopt},
        {"marker with trailing line breaks", homeArgs("/mnt/ZORV-UI-3f2a9c01/h"), std::nullopt,
         "/mnt/ZORV-UI-3f2a9c01", std::string(goodToken) + "\n\r\n"},
        {"upper-case token on a lower-case volume", homeArgs("/mnt/ZORV-UI-3f2a9c01/h", upperToken), std::nullopt,
         "/mnt/ZORV-UI-3f2a9c01", upperToken},
        {"later switches ignored", [] {
             auto a = homeArgs("/mnt/ZORV-UI-3f2a9c01/h");
             a.insert(a.end(), {"-ZorvikTestHome", "relative", "-ZorvikTestToken", "bad"});
             return a;
         }(), std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        const auto mountPoint = [&](const std::string& path) -> std::optional<std::string> {
            asked.push_back("mount " + path);
            return c.mountAnswer;
        };
        const auto markers = [&](const std::string& path) -> std::optional<std::string> {
            asked.push_back("marker " + path);
            return c.marker;
        };
        const auto result = UITestHome::validate(c.arguments, mountPoint, markers);
        if (c.expected) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.expected) << c.name;
        } else {
            ASSERT_TRUE(result) << c.name << ": " << reportName(result.error());
            EXPECT_EQ(result->volumeRoot, FSPath::local("/mnt/ZORV-UI-3f2a9c01")) << c.name;
            EXPECT_EQ(asked, (std::vector<std::string>{"mount /mnt/ZORV-UI-3f2a9c01",
                                                       "marker /mnt/ZORV-UI-3f2a9c01/.zorv-ui-marker"}))
                << c.name;
        }
        if (c.expected && *c.expected < R::notMounted) {
            EXPECT_TRUE(asked.empty()) << c.name << ": nothing looked up";
        }
    }
}

TEST(UITestHomeValidation, ReportLinesAndDerivedPlaces) {
    EXPECT_EQ(reportLine(R::tokenMismatch), "Zorvik UITest: Test-Home abgelehnt: tokenMismatch");
    EXPECT_EQ(reportLine(R::missingHome), "Zorvik UITest: Test-Home abgelehnt: missingHome");
    EXPECT_EQ(reportLine(R::notMounted), "Zorvik UITest: Test-Home abgelehnt: notMounted");

    const auto home = UITestHome::validate(
        homeArgs("/mnt/ZORV-UI-3f2a9c01/h"), [](const std::string& p) { return std::optional<std::string>(p); },
        [](const std::string&) { return std::optional<std::string>(goodToken); });
    ASSERT_TRUE(home);
    EXPECT_EQ(home->home, FSPath::local("/mnt/ZORV-UI-3f2a9c01/h"));
    EXPECT_EQ(home->token, goodToken);
    EXPECT_EQ(home->homeURL(), "/mnt/ZORV-UI-3f2a9c01/h");
    EXPECT_EQ(home->applicationSupport(), "/mnt/ZORV-UI-3f2a9c01/h/.local/share");
    EXPECT_EQ(home->cachesDirectory(), "/mnt/ZORV-UI-3f2a9c01/h/.cache");
    EXPECT_EQ(home->configDirectory(), "/mnt/ZORV-UI-3f2a9c01/h/.config");
    EXPECT_EQ(home->runtimeDirectory(), "/mnt/ZORV-UI-3f2a9c01/h/.run");
    EXPECT_EQ(home->legacyPreferencesFile(), "/mnt/ZORV-UI-3f2a9c01/h/.config/trevalund/defaults.json");
    EXPECT_EQ(home->sshConfigURL(), "/mnt/ZORV-UI-3f2a9c01/h/.ssh/config");
    EXPECT_EQ(home->sshKnownHostsURL(), "/mnt/ZORV-UI-3f2a9c01/h/.ssh/known_hosts");
    EXPECT_EQ(home->openLogURL(), "/mnt/ZORV-UI-3f2a9c01/h/opened.log");
    EXPECT_EQ(home->startDirectory(), FSPath::local("/mnt/ZORV-UI-3f2a9c01/h/start"));
    EXPECT_EQ(home->sftpRemoteRoot(), (std::vector<std::string>{"mnt", "ZORV-UI-3f2a9c01", "sftp", "remote"}));
}

// The lookups admission uses, over a real mount table and real marker files.
TEST(UITestHomeValidation, RealLookupsOnAMountedTestVolume) {
    ZORVIK_ON_TEST_VOLUME([] {
        const auto args = homeArgs("/mnt/ZORV-UI-3f2a9c01/h");
        auto home = UITestHome::validate(args, &UITestHost::mountPointOf, &UITestHost::readMarker);
        ASSERT_TRUE(home) << reportName(home.error());
        EXPECT_EQ(home->home, FSPath::local("/mnt/ZORV-UI-3f2a9c01/h"));
        EXPECT_EQ(UITestHost::readMarker("/mnt/ZORV-UI-3f2a9c01/.zorv-ui-marker"), std::string(goodToken) + "\n");

        // The runtime folder is private.
        auto runtime = home->makeRuntimeDirectory();
        ASSERT_TRUE(runtime);
        struct stat st {};
        ASSERT_EQ(::stat(runtime->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);

        // A folder below the volume is no mount point of its own.
        ASSERT_EQ(::mkdir("/mnt/ZORV-UI-3f2a9c01/inner", 0755), 0);
        EXPECT_EQ(UITestHost::mountPointOf("/mnt/ZORV-UI-3f2a9c01/inner"), "/mnt/ZORV-UI-3f2a9c01");

        ASSERT_EQ(::unlink("/mnt/ZORV-UI-3f2a9c01/.zorv-ui-marker"), 0);
        home = UITestHome::validate(args, &UITestHost::mountPointOf, &UITestHost::readMarker);
        ASSERT_FALSE(home);
        EXPECT_EQ(home.error(), R::markerMissing);
    });
}

TEST(UITestHomeValidation, RealLookupsRefuseAFolderNamedLikeATestVolume) {
    ZORVIK_ON_TEST_VOLUME(
        [] {
            std::ofstream(std::string(uitestvolume::volumeRoot) + "/.zorv-ui-marker") << goodToken;
            const auto home = UITestHome::validate(homeArgs("/mnt/ZORV-UI-3f2a9c01/h"), &UITestHost::mountPointOf,
                                                   &UITestHost::readMarker);
            ASSERT_FALSE(home);
            EXPECT_EQ(home.error(), R::notMounted);
        },
        false);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
