#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testing::ArchiveBackend;
using testing::FixtureEntry;
using testing::makeArchive;
using testing::readEntry;
using Kind = ArchiveEntryKind;

// A stored one-entry ZIP whose header declares `declared` bytes for `data`.
std::filesystem::path zipDeclaring(const testing::Scratch& scratch, const std::string& name, const std::string& data,
                                   std::uint32_t declared) {
    scratch.write("src/e.txt", data);
    if (!scratch.run("cd src && zip -q -0 -X ../" + name + " e.txt")) return {};
    std::string bytes = testing::readAll(scratch / name);
    auto patch = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((declared >> (8 * i)) & 0xFF);
    };
    patch(22);  // the local header's uncompressed size
    patch(bytes.find(std::string("PK\x01\x02", 4)) + 24);
    return scratch.write(name, bytes);
}

std::optional<int> errnoOf(const std::expected<std::string, AnyError>& r) {
    if (r) return std::nullopt;
    return r.error().errnoValue();
}

// libarchive checks a ZIP entry's size itself, in the read that reaches the entry's end, and
// reports it with its own text before the cursor's own check can; either way the read fails.
bool failsAsCorrupt(const std::expected<std::string, AnyError>& r) {
    return !r && r.error().is<ArchiveError>() && r.error().as<ArchiveError>()->kind == ArchiveError::Kind::corrupt;
}

TEST(ArchiveEntryReading, DataIsCheckedAgainstTheDeclaredSize) {
    ArchiveBackend b;
    auto longer = b.open(zipDeclaring(b.scratch, "long.zip", "123456789012", 10));
    auto tooLong = readEntry(b.fs->readContents(longer.appending("e.txt")));
    EXPECT_TRUE(failsAsCorrupt(tooLong));

    auto shorter = b.open(zipDeclaring(b.scratch, "short.zip", "12345678", 10));
    auto tooShort = readEntry(b.fs->readContents(shorter.appending("e.txt")));
    EXPECT_TRUE(failsAsCorrupt(tooShort));

    // A raw compressed stream has no size to check.
    b.scratch.write("notes.txt", std::string(300'000, 'n'));
    ASSERT_TRUE(b.scratch.run("gzip -k notes.txt"));
    auto raw = b.open(b.scratch / "notes.txt.gz");
    EXPECT_EQ(readEntry(b.fs->readContents(raw.appending("notes.txt"))), std::string(300'000, 'n'));
}

TEST(ArchiveEntryReading, WhatCannotBeReadIsRefusedByKind) {
    ArchiveBackend b;
    auto root = b.open(makeArchive(b.scratch / "a.tar", {{"d/f", Kind::file, "data"},
                                                         {"empty", Kind::file},
                                                         {"s", Kind::symlink, {}, "d/f"},
                                                         {"h", Kind::hardlink, {}, "d/f"},
                                                         {"../up", Kind::file, "x"},
                                                         {"p", Kind::fifo}}));
    EXPECT_EQ(readEntry(b.fs->readContents(root.appending("d").appending("f"))), "data");
    EXPECT_EQ(readEntry(b.fs->readContents(root.appending("h"))), "data");
    EXPECT_EQ(readEntry(b.fs->readContents(root.appending("empty"))), "");
    const std::pair<FSPath, int> refused[] = {
        {root.appending("d"), EISDIR},
        {root.appending("s"), ENOTSUP},
        {root.appending("p"), EPERM},
        {root.appending("..\xE2\x88\x95up"), EPERM},
        {root.appending("nothing"), ENOENT},
        {FSPath::local("/etc/hostname"), EINVAL},
    };
    for (const auto& [path, code] : refused) EXPECT_EQ(errnoOf(readEntry(b.fs->readContents(path))), code) << path.posix();
}

TEST(ArchiveEntryReading, AReplacedFileIsStaleWhileOpenCursorsReadOn) {
    ArchiveBackend b;
    const std::string big(700'000, 'b');
    auto file = makeArchive(b.scratch / "a.tar", {{"big", Kind::file, big}, {"small", Kind::file, "s"}});
    auto root = b.open(file);
    auto replace = [&](const std::string& marker) {
        makeArchive(b.scratch / "next.tar", {{"big", Kind::file, marker}, {"small", Kind::file, marker}});
        std::filesystem::rename(b.scratch / "next.tar", file);
    };

    auto open = b.fs->readContents(root.appending("big"));
    auto first = open.next();
    ASSERT_TRUE(first && *first);
    replace("second");
    std::string rest(( **first).begin(), (**first).end());
    auto more = readEntry(std::move(open));
    ASSERT_TRUE(more);
    EXPECT_EQ(rest + *more, big);

    // The file changes again between the index request and the cursor's open.
    std::atomic<bool> replaced{false};
    b.registry->setObserver([&](const ArchiveID&, const ArchiveRunEvent& event) {
        if (event.is<ArchiveRunEvent::Finished>() && !replaced.exchange(true)) replace("third");
    });
    auto stale = readEntry(b.fs->readContents(root.appending("small")));
    EXPECT_EQ(errnoOf(stale), ESTALE);
    EXPECT_TRUE(replaced);
}

TEST(ArchiveEntryReading, AssignedPassphrasesAreJudgedByTheRead) {
    ArchiveBackend b;
    b.scratch.write("in/secret.txt", "the secret text");
    ASSERT_TRUE(b.scratch.run("cd in && zip -q -P right ../enc.zip secret.txt"));
    auto root = b.open(b.scratch / "enc.zip");
    const ArchiveID id = *root.endpoint().archiveID();
    auto& store = b.registry->passphrases();
    const auto path = root.appending("secret.txt");

    auto none = readEntry(b.fs->readContents(path));
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is<ArchiveError>());
    EXPECT_FALSE(store.assignment(0, id));

    auto wrong = ArchivePassphrase::make("wrong");
    ASSERT_TRUE(b.registry->assignUnprovenPassphrase(wrong, id, {0}));
    auto refused = readEntry(b.fs->readContents(path));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AnyError(ArchiveError::passphraseIncorrect()));
    EXPECT_TRUE(store.isExcluded(wrong, 0, id));

    ASSERT_TRUE(b.registry->assignUnprovenPassphrase(ArchivePassphrase::make("right"), id, {0}));
    EXPECT_EQ(readEntry(b.fs->readContents(path)), "the secret text");
    ASSERT_TRUE(store.assignment(0, id));
    EXPECT_TRUE(store.assignment(0, id)->verified);
}

}  // namespace
}  // namespace zorvik::archivefs
