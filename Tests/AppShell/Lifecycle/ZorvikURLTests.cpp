#include "AppShell/Lifecycle/ZorvikURL.h"

#include <gtest/gtest.h>

using namespace zorvik::appshell;

namespace ZORVIK_UNITY_ID {

const std::string hex32 = "0123456789abcdef0123456789abcdef";

TEST(ZorvikURLTest, OpenURLsGiveNormalisedFileURLs) {
    struct Case {
        std::string url;
        std::optional<std::string> file;
    };
    const std::string long1024 = "/" + std::string(1023, 'a');
    const std::vector<Case> cases{
        {"zorvik://open?path=/tmp", "file:///tmp"},
        {"ZORVIK://OPEN?path=/tmp", "file:///tmp"},
        {"zorvik://open/?path=/tmp", "file:///tmp"},
        {"zorvik://open?path=/Users/Shared/", "file:///Users/Shared/"},
        {"zorvik://open?path=/Users/Shared/x.txt", "file:///Users/Shared/x.txt"},
        {"zorvik://open?path=/a/./b/../c", "file:///a/c"},
        {"zorvik://open?path=/../../etc", "file:///etc"},
        {"zorvik://open?path=//a//b", "file:///a/b"},
        {"zorvik://open?path=/..", "file:///"},
        {"zorvik://open?path=/a+b%20c", "file:///a%2Bb%20c"},
        {"zorvik://open?path=/%C3%A4", "file:///%C3%A4"},
        {"zorvik://open?path=" + long1024, "file://" + long1024},
        {"zorvik://open?path=" + long1024 + "b", std::nullopt},
        {"zorvik://open?Path=/tmp", std::nullopt},
        {"zorvik://open?path=/tmp&x=1", std::nullopt},
        {"zorvik://open?path", std::nullopt},
        {"zorvik://open?path=", std::nullopt},
        {"zorvik://open?path=tmp", std::nullopt},
        {"zorvik://open", std::nullopt},
        {"zorvik://user@open?path=/tmp", std::nullopt},
        {"zorvik://open:80?path=/tmp", std::nullopt},
        {"zorvik://open?path=/tmp#x", std::nullopt},
        {"zorvik://open/x?path=/y", std::nullopt},
        {"zorvik://open?path=/a%0Ab", std::nullopt},
        {"zorvik://open?path=/a%E2%80%AEb", std::nullopt},  // U+202E
        {"zorvik://open?path=/a%C2%85", std::nullopt},      // C1 control
        {"zorvik://open?path=/a%FF", std::nullopt},         // not UTF-8
        {"zorvik://list?path=/tmp", std::nullopt},
        {"other://open?path=/tmp", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ZorvikURL::fileURL(c.url), c.file) << c.url;
}

TEST(ZorvikURLTest, ListURLsNeedAnIdAndASide) {
    EXPECT_EQ(ZorvikURL::listRequest("zorvik://list?side=other&id=" + hex32), (ZorvikURL::ListRequest{hex32, true}));
    EXPECT_EQ(ZorvikURL::listRequest("zorvik://list?id=" + hex32 + "&side=active"),
              (ZorvikURL::ListRequest{hex32, false}));
    for (const std::string& bad : std::vector<std::string>{
             "zorvik://list?id=" + hex32.substr(1) + "&side=active",
             "zorvik://list?id=" + hex32 + "0&side=active",
             "zorvik://list?id=" + hex32.substr(1) + "A&side=active",
             "zorvik://list?id=" + hex32 + "&side=Active",
             "zorvik://list?id=" + hex32 + "&side=active&x=1",
             "zorvik://list?id=" + hex32 + "&id=" + hex32,
             "zorvik://list?id=" + hex32,
             "zorvik://open?id=" + hex32 + "&side=active",
         })
        EXPECT_EQ(ZorvikURL::listRequest(bad), std::nullopt) << bad;
    EXPECT_TRUE(ZorvikURL::isListURL("Zorvik://LIST?anything"));
    EXPECT_FALSE(ZorvikURL::isListURL("zorvik://open?path=/x"));
}

TEST(ZorvikURLTest, ResolveSortsAndKeepsOrder) {
    std::vector<std::string> asked;
    const auto kind = [&](const std::string& path) {
        asked.push_back(path);
        if (path == "/missing") return ZorvikURL::PathKind::missing;
        if (path == "/dir") return ZorvikURL::PathKind::folder;
        return ZorvikURL::PathKind::file;
    };
    const auto resolution = ZorvikURL::resolve({"https://example.invalid/x", "zorvik://open?path=/dir",
                                                "zorvik://list?id=bad", "zorvik://other?path=/x",
                                                "zorvik://open?path=/missing/", "zorvik://open?path=/f", "file:///g"},
                                               kind);
    EXPECT_EQ(resolution.urls,
              (std::vector<std::string>{"https://example.invalid/x", "file:///dir/", "file:///f", "file:///g"}));
    EXPECT_EQ(resolution.missing, std::vector<std::string>{"/missing"});
    EXPECT_EQ(asked, (std::vector<std::string>{"/dir", "/missing", "/f"}));
    EXPECT_EQ(ZorvikURL::missingMessage("/missing"), "Den Ordner gibt es nicht: /missing");
}

}  // namespace ZORVIK_UNITY_ID
