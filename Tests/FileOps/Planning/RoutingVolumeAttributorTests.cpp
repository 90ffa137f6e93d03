#include "FileOps/Planning/RoutingVolumeAttributor.h"

#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/VolumeAttribution.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;

TEST(RoutingVolumeAttributor, AnswersPerEndpoint) {
    int localCalls = 0;
    auto attribution = RoutingVolumeAttributor::make([&](const FSPath&, const FSPath&) -> std::optional<bool> {
        ++localCalls;
        return true;
    });
    const FSEndpoint server = FSEndpoint::sftp(SFTPConnectionID{});
    const FSEndpoint otherServer = FSEndpoint::sftp(SFTPConnectionID{});
    const FSEndpoint archive = FSEndpoint::archive(ArchiveID{});
    struct Case {
        const char* what;
        FSPath a, b;
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {"local and server", FSPath::local("/a/f"), FSPath(server, "/a/f"), false},
        {"two servers", FSPath(server, "/a/f"), FSPath(otherServer, "/a/f"), false},
        {"server and archive", FSPath(server, "/a/f"), FSPath(archive, "/a/f"), false},
        {"same server, same folder", FSPath(server, "/a/f"), FSPath(server, "/a/g"), true},
        {"same server, other folders", FSPath(server, "/a/f"), FSPath(server, "/b/f"), std::nullopt},
        {"two roots", FSPath(server, "/"), FSPath(server, "/"), true},
        {"root and child", FSPath(server, "/"), FSPath(server, "/a"), std::nullopt},
        {"one archive, same folder", FSPath(archive, "/d/x"), FSPath(archive, "/d/y"), true},
        {"both local", FSPath::local("/a"), FSPath::local("/b/c"), true},
    };
    for (const Case& c : cases) EXPECT_EQ(attribution(c.a, c.b), c.answer) << c.what;
    EXPECT_EQ(localCalls, 1);
}

// As the application makes it, with the local backend's answer for two local paths.
TEST(RoutingVolumeAttributor, LocalPathsAskTheLocalBackend) {
    platform::testing::TempFolder temp;
    const auto attribution = RoutingVolumeAttributor::make(
        [](const FSPath& a, const FSPath& b) { return localfs::onSameVolume(a, b); });
    const FSPath base = FSPath::local(temp.path().string());
    EXPECT_EQ(attribution(base.appending("a"), base.appending("b")), true);
    EXPECT_EQ(attribution(base, FSPath(FSEndpoint::archive(ArchiveID{}), "/a")), false);
}

}  // namespace
}  // namespace zorvik::fileops
