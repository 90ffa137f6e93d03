#include "FileOps/Planning/EntryExpectation.h"

#include "FileKitCore/Paths/FSPath.h"

#include <gtest/gtest.h>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;

TEST(FileFingerprint, MatchesExactly) {
    FileItem item;
    item.id = FileID::inode(3, 40);
    item.logicalSize = 10;
    item.modified = {1'700'000'000, 500};
    const auto fingerprint = FileFingerprint::of(item);
    const auto changed = [&](auto change) {
        FileItem now = item;
        change(now);
        return now;
    };
    struct Case {
        const char* what;
        FileItem now;
        bool matches;
    };
    const Case cases[] = {
        {"unchanged", item, true},
        {"other name, flags and physical size", changed([](FileItem& i) {
             i.name = "other";
             i.flags = 2;
             i.physicalSize = 4096;
         }),
         true},
        {"one nanosecond later", changed([](FileItem& i) { i.modified.nanoseconds += 1; }), false},
        {"size 10 to 11", changed([](FileItem& i) { i.logicalSize = 11; }), false},
        {"replaced (another inode)", changed([](FileItem& i) { i.id = FileID::inode(3, 41); }), false},
        {"path hash instead of inode", changed([](FileItem& i) { i.id = FileID::pathHash(40); }), false},
        {"a folder now", changed([](FileItem& i) { i.kind = FileKind::directory; }), false},
    };
    for (const Case& c : cases) EXPECT_EQ(fingerprint.matches(c.now), c.matches) << c.what;

    // A path hash is no identity: nothing but kind, size and time is compared.
    FileItem remote = item;
    remote.id = FileID::pathHash(7);
    const auto remoteFingerprint = FileFingerprint::of(remote);
    EXPECT_EQ(remoteFingerprint.fileID, std::nullopt);
    remote.id = FileID::pathHash(8);
    EXPECT_TRUE(remoteFingerprint.matches(remote));
    // One given through the memberwise form is compared like an inode.
    const FileFingerprint hashed{FileKind::file, 10, item.modified, FileID::pathHash(7)};
    EXPECT_FALSE(hashed.matches(remote));

    const EntryExpectation a{fingerprint, std::nullopt, {{FSPath::local("/t/d"), std::nullopt}}};
    EntryExpectation b = a;
    b.target = fingerprint;
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<EntryExpectation>{}(a), std::hash<EntryExpectation>{}(b));
}

}  // namespace
}  // namespace zorvik::fileops
