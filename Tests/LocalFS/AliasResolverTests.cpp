#include "LocalFS/AliasResolver.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Deadline.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using filekitcore::FSPath;
using filekitcore::LinkResolution;
using namespace std::chrono_literals;

TEST(AliasResolver, ResolvesSymbolicLinksAndNothingElse) {
    platform::testing::TempFolder temp;
    const fs::path root = temp.path();
    fs::create_directory(root / "dir");
    std::ofstream(root / "file") << "x";
    fs::create_directory_symlink(root / "dir", root / "toDir");
    fs::create_symlink("file", root / "toFile");
    fs::create_symlink(root / "gone", root / "dangling");
    fs::create_symlink("dangling", root / "toDangling");

    const auto at = [&](const char* name) { return FSPath::local((root / name).string()); };
    struct Case {
        const char* name;
        LinkResolution symlink;
    };
    const Case cases[] = {
        {"toDir", LinkResolution::directory(at("toDir"))},  // the link's own path, not the target's
        {"toFile", LinkResolution::file(at("toFile"))},
        {"dangling", LinkResolution::broken()},
        {"toDangling", LinkResolution::broken()},
        {"missing", LinkResolution::broken()},
        {"dir", LinkResolution::directory(at("dir"))},
        {"file", LinkResolution::file(at("file"))},
    };
    AliasResolver resolver;
    for (const auto& c : cases) {
        EXPECT_EQ(resolver.resolve(at(c.name)), LinkResolution::notALink()) << c.name;
        EXPECT_EQ(resolver.resolveSymlink(at(c.name)), c.symlink) << c.name;
    }
    EXPECT_EQ(resolver.limit(), std::chrono::nanoseconds(2s));
}

TEST(AliasResolver, OtherEndpointsRunNothing) {
    std::atomic<int> runs = 0;
    const AliasResolver::Work counting = [&](const std::string&) {
        ++runs;
        return LinkResolution::file(FSPath::local("/x"));
    };
    AliasResolver resolver(2s, counting, counting);
    for (const FSPath& path : {FSPath(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID()), "/home/u/link"),
                               FSPath(filekitcore::FSEndpoint::archive(filekitcore::ArchiveID()), "/a/link")}) {
        EXPECT_EQ(resolver.resolve(path), LinkResolution::notALink());
        EXPECT_EQ(resolver.resolveSymlink(path), LinkResolution::broken());
    }
    EXPECT_EQ(runs.load(), 0);

    EXPECT_EQ(resolver.resolveSymlink(FSPath::local("/l")), LinkResolution::file(FSPath::local("/x")));
    EXPECT_EQ(runs.load(), 1);
}

TEST(AliasResolver, AResolutionThatHangsTimesOutAfterTheLimit) {
    filekitcore::ManualClock clock;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const AliasResolver::Work hanging = [released](const std::string&) {
        released.wait();
        return LinkResolution::directory(FSPath::local("/late"));
    };
    AliasResolver resolver(2s, hanging, hanging, clock);

    LinkResolution answer = LinkResolution::notALink();
    std::thread caller([&] { answer = resolver.resolveSymlink(FSPath::local("/net/link")); });
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    clock.advance(1999ms);
    EXPECT_EQ(clock.sleeperCount(), 1u);
    clock.advance(1ms);
    caller.join();
    EXPECT_EQ(answer, LinkResolution::timedOut());

    release.set_value();
    EXPECT_TRUE(filekitcore::waitForAbandonedDeadlineThreads(0, std::chrono::milliseconds(10000)));
}

}  // namespace
}  // namespace zorvik::localfs
