#include "ArchiveFS/Index/ArchiveIndexBuilder.h"
#include "ArchiveFS/Library/ArchiveReader.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "FileKitCore/Concurrency/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using testing::FD;
using testing::FixtureEntry;
using testing::makeArchive;
using testing::Scratch;
using Kind = ArchiveEntryKind;
using Mark = ArchiveEntryMark;
using Path = std::vector<std::string>;

// Moves a fixed step forward on every reading: the builder reads the clock once at its start
// and then only while a partial index is due, so the step fixes the entry it publishes at.
class SteppingClock final : public filekitcore::Clock {
public:
    explicit SteppingClock(filekitcore::ClockDuration step) : step_(step) {}
    filekitcore::ClockInstant now() const override { return now_ += step_; }
    bool sleepUntil(filekitcore::ClockInstant, std::stop_token) override { return true; }

private:
    filekitcore::ClockDuration step_;
    mutable filekitcore::ClockInstant now_;
};

struct Built {
    std::expected<ArchiveIndex, filekitcore::AnyError> index;
    std::vector<std::int64_t> partialsAt;  // entriesRead of every partial index
};

// `observe` also sees every partial index.
Built build(const std::filesystem::path& file, ArchiveLimits limits = {}, std::optional<std::string> rawName = {},
            filekitcore::ClockDuration step = std::chrono::seconds(1),
            const std::function<void(const ArchiveIndexProgress&)>& observe = {}) {
    FD fd(file);
    auto reader = ArchiveReader::open(fd.get(), std::nullopt);
    if (!reader) {
        auto raw = ArchiveReader::open(fd.get(), ArchiveFormat::raw);
        if (!raw) return {std::unexpected(filekitcore::AnyError(reader.error())), {}};
        reader = std::move(raw);
    }
    SteppingClock clock(step);
    Built out{ArchiveIndex::empty(), {}};
    auto progress = [&](const ArchiveIndexProgress& p) {
        EXPECT_FALSE(p.index->isComplete);
        out.partialsAt.push_back(p.entriesRead);
        if (observe) observe(p);
    };
    out.index = ArchiveIndexBuilder::build(**reader, limits, rawName, ArchiveIndexBuilder::PartialPolicy::standard(),
                                           progress, clock, {});
    return out;
}

std::vector<Path> paths(const ArchiveIndex& index) {
    std::vector<Path> out;
    for (const auto& e : index.all) out.push_back(e.path);
    return out;
}

// Every position valid; every entry in exactly one children list and one byPath list.
void expectInvariants(const ArchiveIndex& index) {
    std::vector<int> inChildren(index.all.size()), inByPath(index.all.size());
    for (const auto& [key, positions] : index.children) {
        for (auto p : positions) {
            ASSERT_LT(p, index.all.size());
            ++inChildren[p];
        }
    }
    for (const auto& [key, positions] : index.byPath) {
        for (auto p : positions) {
            ASSERT_LT(p, index.all.size());
            ++inByPath[p];
            EXPECT_EQ(ArchiveIndex::key(index.all[p].path), key);
        }
    }
    for (std::size_t i = 0; i < index.all.size(); ++i) {
        EXPECT_EQ(inChildren[i], 1) << i;
        EXPECT_EQ(inByPath[i], 1) << i;
    }
    EXPECT_FALSE(index.isComplete && index.isTruncated);
}

struct Case {
    const char* name;
    std::vector<FixtureEntry> entries;
    std::function<void(const ArchiveIndex&)> check;
    ArchiveLimits limits = {};
    ArchiveWriteFormat format = ArchiveWriteFormat::pax;
};

TEST(ArchiveIndexBuilder, EdgeCasesOfTinyArchives) {
    const std::string nfc = "caf\xC3\xA9";    // café, composed
    const std::string nfd = "cafe\xCC\x81";   // café, decomposed
    const std::string umlaut = "\xC3\xA4.txt";
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "d/";
    deep += "f";
    ArchiveLimits three;
    three.maxEntries = 3;
    ArchiveLimits fewBytes;
    fewBytes.maxPathBytes = 10;

    const std::vector<Case> cases = {
        {"empty", {}, [](const ArchiveIndex& i) {
             EXPECT_TRUE(i.all.empty());
             EXPECT_TRUE(i.isComplete);
             EXPECT_FALSE(i.isTruncated);
             EXPECT_TRUE(i.entriesIn({}).empty());
         }},
        {"implicit folders", {{"a/b/c.txt", Kind::file, "x"}}, [](const ArchiveIndex& i) {
             ASSERT_EQ(paths(i), (std::vector<Path>{{"a"}, {"a", "b"}, {"a", "b", "c.txt"}}));
             EXPECT_TRUE(i.all[0].isImplicit);
             EXPECT_EQ(i.all[0].mode, 0755);
             EXPECT_FALSE(i.all[1].streamPosition);
             EXPECT_EQ(i.all[2].streamPosition, 0);
             EXPECT_EQ(i.entryCount, 1);
         }},
        {"folder entry replaces the added one", {{"a/b", Kind::file, "x"}, {"a", Kind::directory, {}, {}, 0700}},
         [](const ArchiveIndex& i) {
             ASSERT_EQ(paths(i), (std::vector<Path>{{"a"}, {"a", "b"}}));
             EXPECT_FALSE(i.all[0].isImplicit);
             EXPECT_EQ(i.all[0].versions, 1);
             EXPECT_EQ(i.all[0].streamPosition, 1);
             EXPECT_EQ(i.all[0].mode, 0700);
         }},
        {"versions", {{"f", Kind::file, "1"}, {"g", Kind::file, "g"}, {"f", Kind::file, "22"}, {"f", Kind::file, "333"}},
         [](const ArchiveIndex& i) {
             ASSERT_EQ(paths(i), (std::vector<Path>{{"f"}, {"g"}}));
             EXPECT_EQ(i.all[0].versions, 3);
             EXPECT_EQ(i.all[0].declaredSize, 3);
             EXPECT_EQ(i.all[0].streamPosition, 3);
             EXPECT_FALSE(i.all[0].has(Mark::nameConflict));
             EXPECT_EQ(i.entryCount, 4);
         }},
        {"file and folder twins", {{"a", Kind::file, "x"}, {"a/x", Kind::file, "y"}}, [](const ArchiveIndex& i) {
             auto at = i.entriesAt({"a"});
             ASSERT_EQ(at.size(), 2u);
             EXPECT_EQ(at[0]->kind, Kind::file);
             EXPECT_EQ(at[1]->kind, Kind::directory);
             EXPECT_EQ(i.entryAt({"a"})->kind, Kind::file);
             EXPECT_EQ(i.entriesIn({}).size(), 2u);
             EXPECT_TRUE(at[0]->has(Mark::nameConflict));
             EXPECT_TRUE(at[1]->has(Mark::nameConflict));
         }},
        {"case and composition twins", {{"Readme", Kind::file}, {"README", Kind::file}, {nfc, Kind::file}, {nfd, Kind::file}},
         [](const ArchiveIndex& i) {
             ASSERT_EQ(i.all.size(), 4u);
             for (const auto& e : i.all) EXPECT_TRUE(e.has(Mark::nameConflict)) << e.name;
         }, {}, ArchiveWriteFormat::zip},
        {"repeated non-ASCII tar path", {{umlaut, Kind::file, "1"}, {umlaut, Kind::file, "2"}}, [](const ArchiveIndex& i) {
             ASSERT_EQ(i.all.size(), 1u);
             EXPECT_EQ(i.all[0].versions, 2);
             EXPECT_TRUE(i.all[0].has(Mark::nameConflict));
         }},
        {"maxEntries 3", {{"x/y/z/f", Kind::file, "f"}, {"g", Kind::file}}, [](const ArchiveIndex& i) {
             ASSERT_EQ(paths(i), (std::vector<Path>{{"x"}, {"x", "y"}}));
             EXPECT_EQ(i.entryCount, 0);
             EXPECT_TRUE(i.isTruncated);
             EXPECT_FALSE(i.isComplete);
         }, three},
        {"maxPathBytes", {{"abcd", Kind::file}, {"efgh", Kind::file}, {"ijkl", Kind::file}}, [](const ArchiveIndex& i) {
             EXPECT_EQ(paths(i), (std::vector<Path>{{"abcd"}, {"efgh"}}));
             EXPECT_TRUE(i.isTruncated);
         }, fewBytes},
        {"refused names at the root", {{"../etc", Kind::file}, {"../etc", Kind::file}, {"/abs", Kind::file}},
         [](const ArchiveIndex& i) {
             ASSERT_EQ(i.all.size(), 3u);
             EXPECT_EQ(i.all[0].name, "..\xE2\x88\x95" "etc");
             EXPECT_EQ(i.all[1].name, "..\xE2\x88\x95" "etc (2)");
             for (const auto& e : i.all) {
                 EXPECT_TRUE(e.has(Mark::unsafeName));
                 EXPECT_TRUE(e.has(Mark::notExtractable));
                 EXPECT_EQ(e.versions, 1);
             }
             EXPECT_EQ(i.entriesIn({}).size(), 3u);
         }},
        {"hard link before its target", {{"l", Kind::hardlink, {}, "t"}, {"t", Kind::file, "12345"}},
         [](const ArchiveIndex& i) {
             const auto* link = i.entryAt({"l"});
             ASSERT_NE(link, nullptr);
             EXPECT_EQ(link->declaredSize, 5);
             EXPECT_EQ(link->hardlinkResolvedPath, (Path{"t"}));
             ASSERT_NE(i.linkContent(*link), nullptr);
             EXPECT_EQ(i.linkContent(*link)->path, (Path{"t"}));
             EXPECT_FALSE(link->has(Mark::notExtractable));
         }},
        {"hard link to an older version",
         {{"t", Kind::file, "12345"}, {"l", Kind::hardlink, {}, "t"}, {"t", Kind::file, "1234567"}},
         [](const ArchiveIndex& i) {
             const auto* link = i.entryAt({"l"});
             const auto* content = i.linkContent(*link);
             ASSERT_NE(content, nullptr);
             EXPECT_EQ(content->declaredSize, 5);
             EXPECT_EQ(content->streamPosition, 0);
             EXPECT_EQ(i.entryAt({"t"})->declaredSize, 7);
             ASSERT_NE(i.fileEntry(0), nullptr);
             EXPECT_EQ(i.fileEntry(0)->declaredSize, 5);
             EXPECT_EQ(i.fileEntry(1), nullptr);  // the link itself
             EXPECT_EQ(i.fileEntry(99), nullptr);
             EXPECT_EQ(i.linkContent(*i.entryAt({"t"})), nullptr);
         }},
        {"hard link whose data is missing or outside", {{"l", Kind::hardlink, {}, "nothing"}, {"m", Kind::hardlink, {}, "../x"}},
         [](const ArchiveIndex& i) {
             for (const auto& e : i.all) {
                 EXPECT_TRUE(e.has(Mark::notExtractable)) << e.name;
                 EXPECT_FALSE(e.declaredSize);
             }
         }},
        {"too deep", {{deep, Kind::file}}, [](const ArchiveIndex& i) {
             EXPECT_TRUE(i.all.back().has(Mark::notExtractable));
             EXPECT_FALSE(i.all.front().has(Mark::notExtractable));
         }},
        {"special files", {{"fifo", Kind::fifo}, {"s", Kind::symlink, {}, "fifo"}}, [](const ArchiveIndex& i) {
             EXPECT_TRUE(i.entryAt({"fifo"})->has(Mark::notExtractable));
             EXPECT_FALSE(i.entryAt({"s"})->has(Mark::notExtractable));
             EXPECT_EQ(i.entryAt({"s"})->symlinkTarget, "fifo");
             EXPECT_EQ(i.linkContent(*i.entryAt({"s"})), nullptr);
             EXPECT_EQ(i.fileEntry(1), nullptr);
         }},
    };
    Scratch scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = makeArchive(scratch / (std::string(c.name) + ".a"), c.entries, c.format);
        ASSERT_FALSE(file.empty());
        auto built = build(file, c.limits);
        ASSERT_TRUE(built.index) << built.index.error().describe();
        expectInvariants(*built.index);
        EXPECT_TRUE(built.partialsAt.empty());
        c.check(*built.index);
    }
}

TEST(ArchiveIndexBuilder, UnknownPathsFindNothing) {
    auto index = ArchiveIndex::empty();
    EXPECT_TRUE(index.isComplete);
    EXPECT_TRUE(index.entriesAt({"x"}).empty());
    EXPECT_EQ(index.entryAt({"x"}), nullptr);
    EXPECT_TRUE(index.entriesIn({"x"}).empty());
}

TEST(ArchiveIndexBuilder, ZipWithKnownUTF8FlagHasVersionsWithoutConflict) {
    Scratch scratch;
    const std::string umlaut = "\xC3\xA4.txt";
    auto file = makeArchive(scratch / "u.zip", {{umlaut, Kind::file, "1"}, {umlaut, Kind::file, "2"}},
                            ArchiveWriteFormat::zip);
    auto built = build(file);
    ASSERT_TRUE(built.index);
    ASSERT_EQ(built.index->all.size(), 1u);
    EXPECT_EQ(built.index->all[0].versions, 2);
    EXPECT_FALSE(built.index->all[0].has(Mark::nameConflict));
}

TEST(ArchiveIndexBuilder, RawStreamHasOneEntryNamedAfterTheFile) {
    Scratch scratch;
    scratch.write("notes.txt", "some notes");
    ASSERT_TRUE(scratch.run("xz -k notes.txt"));
    auto built = build(scratch / "notes.txt.xz", {}, ArchiveIndexBuilder::rawEntryName("notes.txt.xz"));
    ASSERT_TRUE(built.index);
    ASSERT_EQ(built.index->all.size(), 1u);
    EXPECT_EQ(built.index->all[0].name, "notes.txt");
    EXPECT_FALSE(built.index->all[0].declaredSize);
}

TEST(ArchiveIndexBuilder, RawEntryNamesAndDisplayNames) {
    const std::pair<const char*, const char*> raw[] = {
        {"backup.tar.GZ", "backup.tar"}, {".gz", "data"}, {"x.Z", "data"}, {"a.bz2", "a"}, {"n.txt.xz", "n.txt"}};
    for (auto [in, out] : raw) EXPECT_EQ(ArchiveIndexBuilder::rawEntryName(in), out) << in;
    const std::pair<std::string, std::string> shown[] = {
        {"", "(leer)"},
        {"a/b", "a\xE2\x88\x95" "b"},
        {std::string("a\x01\x7F", 3), "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xFF", "\xEF\xBF\xBD"},
    };
    for (const auto& [in, out] : shown) EXPECT_EQ(ArchiveIndexBuilder::displayName(in), out);
}

TEST(ArchiveIndexBuilder, PartialIndexesFollowTheEntryCountAndTheInterval) {
    Scratch scratch;
    auto file = makeArchive(scratch / "many.tar", testing::manyFiles(2500));
    // The clock moves 0.25 s per reading (one before the count is reached, one after each partial):
    // the first partial comes at entry 1000, the next at 2000.
    auto exact = build(file, {}, {}, std::chrono::milliseconds(250));
    ASSERT_TRUE(exact.index);
    EXPECT_EQ(exact.partialsAt, (std::vector<std::int64_t>{1000, 2000}));
    // 0.1 s per reading: 0.25 s have passed only at the third reading after the count was reached.
    auto slow = build(file, {}, {}, std::chrono::milliseconds(100));
    EXPECT_EQ(slow.partialsAt, (std::vector<std::int64_t>{1002, 2004}));
    EXPECT_TRUE(build(makeArchive(scratch / "few.tar", testing::manyFiles(999)), {}, {}, std::chrono::seconds(1))
                    .partialsAt.empty());
    EXPECT_EQ(exact.index->all.size(), 2500u);
    EXPECT_TRUE(exact.index->isComplete);
}

// Twins far apart in a larger archive, so that the builder's tables have grown in between: a
// lower-case name and its upper-case twin, a folder added for an entry below it and a file of the
// same path, and names that are not UTF-8, one stored twice, one a folder that only its entry's
// path brings. Every entry is found where it belongs, with its bytes as stored.
TEST(ArchiveIndexBuilder, TwinsFarApartInALargerArchiveAreFoundAndMarked) {
    Scratch scratch;
    const std::string bad = "bad\xFF.txt";
    const std::string latin1 = "caf\xE9";
    std::vector<FixtureEntry> entries{{"readme", Kind::file, "r"},
                                      {"x/1", Kind::file, "1"},
                                      {bad, Kind::file, "1"},
                                      {latin1 + "/in", Kind::file, "in"}};
    for (auto& e : testing::manyFiles(3000, "many")) entries.push_back(std::move(e));
    entries.push_back({"README", Kind::file, "R"});
    entries.push_back({"x", Kind::file, "beside the folder"});
    entries.push_back({bad, Kind::file, "22"});
    auto built = build(makeArchive(scratch / "twins.tar", entries));
    ASSERT_TRUE(built.index);
    EXPECT_FALSE(built.partialsAt.empty());
    const ArchiveIndex& index = *built.index;
    expectInvariants(index);
    // readme, x (added), x/1, bad, café (added), café/in, many (added), 3000 files, README, x
    ASSERT_EQ(index.all.size(), 3009u);
    for (const auto& e : index.all) {
        const auto at = index.entriesAt(e.path);
        EXPECT_NE(std::find(at.begin(), at.end(), &e), at.end()) << e.rawPath;
    }

    EXPECT_TRUE(index.entryAt({"readme"})->has(Mark::nameConflict));
    EXPECT_TRUE(index.entryAt({"README"})->has(Mark::nameConflict));
    const auto x = index.entriesAt({"x"});
    ASSERT_EQ(x.size(), 2u);
    EXPECT_EQ(x[0]->kind, Kind::file);
    EXPECT_TRUE(x[1]->isImplicit);
    EXPECT_TRUE(x[0]->has(Mark::nameConflict) && x[1]->has(Mark::nameConflict));

    const auto* twice = index.entryAt({bad});
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->rawPath, bad);
    EXPECT_EQ(twice->name, bad);
    EXPECT_EQ(twice->versions, 2);
    EXPECT_EQ(twice->declaredSize, 2);
    EXPECT_TRUE(twice->has(Mark::nameConflict));
    const auto* folder = index.entryAt({latin1});
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->isImplicit);
    EXPECT_EQ(folder->name, latin1);
    ASSERT_EQ(index.entriesIn({latin1}).size(), 1u);
    EXPECT_EQ(index.entriesIn({latin1})[0]->rawPath, latin1 + "/in");
    EXPECT_FALSE(index.entriesIn({latin1})[0]->has(Mark::nameConflict));

    const auto many = index.entriesIn({"many"});
    ASSERT_EQ(many.size(), 3000u);
    for (const auto* e : many) EXPECT_TRUE(e->marks.empty()) << e->rawPath;
    EXPECT_EQ(index.entriesIn({}).size(), 7u);  // readme, x twice, bad, café, many, README
}

// Partial indexes taken while the archive has only plain names, then a folder entry that replaces
// an added one and a case twin that marks an entry already handed out: every partial stays as it
// was handed out, and the final index has the later state.
TEST(ArchiveIndexBuilder, PartialIndexesStayAsHandedOutWhileLaterEntriesChangeEarlierOnes) {
    Scratch scratch;
    std::vector<FixtureEntry> entries{{"d/a.txt", Kind::file, "a"}, {"Twin.txt", Kind::file, "t"}};
    for (auto& e : testing::manyFiles(1200)) entries.push_back(std::move(e));
    entries.push_back({"d", Kind::directory, {}, {}, 0700});
    for (int i = 0; i < 1200; ++i) entries.push_back({"e/" + std::to_string(i), Kind::file, "x"});
    entries.push_back({"twin.txt", Kind::file, "t"});
    entries.push_back({"d/a.txt", Kind::file, "bb"});
    auto file = makeArchive(scratch / "changing.tar", entries);

    // A copy of each; the second one is also held on to, the first let go at once.
    std::vector<std::pair<std::shared_ptr<const ArchiveIndex>, ArchiveIndex>> handedOut;
    auto built = build(file, {}, {}, std::chrono::milliseconds(250), [&](const ArchiveIndexProgress& p) {
        handedOut.emplace_back(handedOut.empty() ? nullptr : p.index, *p.index);
    });
    const auto& index = built.index;
    ASSERT_TRUE(index);
    ASSERT_EQ(handedOut.size(), 2u);

    const auto same = [](const ArchiveIndex& a, const ArchiveIndex& b) {
        return a.all == b.all && a.children == b.children && a.byPath == b.byPath && a.entryCount == b.entryCount;
    };
    const ArchiveIndex* first = &handedOut[0].second;
    expectInvariants(*first);
    EXPECT_EQ(first->all.size(), 1001u);  // d, d/a.txt, Twin.txt and 998 files
    EXPECT_TRUE(first->all[0].isImplicit);
    EXPECT_FALSE(first->all[2].has(Mark::nameConflict));
    EXPECT_EQ(first->entryCount, 1000);
    EXPECT_FALSE(first->isComplete);

    const auto& [second, secondCopy] = handedOut[1];
    EXPECT_TRUE(same(*second, secondCopy));
    expectInvariants(*second);
    EXPECT_FALSE(second->all[0].isImplicit);
    EXPECT_EQ(second->all[0].mode, 0700);
    EXPECT_EQ(second->entriesIn({"e"}).size(), 2000u - 1203u);

    const ArchiveIndex& last = *index;
    expectInvariants(last);
    EXPECT_TRUE(last.isComplete);
    EXPECT_EQ(last.all.size(), 2u + 1u + 1200u + 1u + 1200u + 1u);
    EXPECT_FALSE(last.all[0].isImplicit);
    EXPECT_EQ(last.all[1].versions, 2);
    EXPECT_EQ(last.all[1].declaredSize, 2);
    EXPECT_TRUE(last.all[2].has(Mark::nameConflict));
    EXPECT_TRUE(last.entryAt({"twin.txt"})->has(Mark::nameConflict));
    EXPECT_EQ(last.entriesIn({}).size(), 2u + 1200u + 2u);
    EXPECT_EQ(last.entriesIn({"e"}).size(), 1200u);
    EXPECT_EQ(last.entriesIn({"d"}).size(), 1u);
}

// A hard link and a refused name after partial indexes of a plain archive, one partial let go and
// one held: the final index still has every earlier entry's fields, the link resolved to its data.
TEST(ArchiveIndexBuilder, LinksAndRefusedNamesAfterPartialIndexesSeeEveryEarlierEntry) {
    Scratch scratch;
    std::vector<FixtureEntry> entries{{"t", Kind::file, "12345"}, {"d/u", Kind::file, "abc"}};
    for (auto& e : testing::manyFiles(2100)) entries.push_back(std::move(e));
    entries.push_back({"l", Kind::hardlink, {}, "t"});
    entries.push_back({"../out", Kind::file, "x"});
    entries.push_back({"d/u", Kind::file, "abcd"});
    auto file = makeArchive(scratch / "late.tar", entries);

    std::vector<std::shared_ptr<const ArchiveIndex>> held;
    auto built = build(file, {}, {}, std::chrono::milliseconds(250),
                       [&](const ArchiveIndexProgress& p) { held.push_back(held.empty() ? nullptr : p.index); });
    const auto& index = built.index;
    ASSERT_TRUE(index);
    ASSERT_EQ(held.size(), 2u);
    expectInvariants(*held[1]);
    EXPECT_EQ(held[1]->entryCount, 2000);

    const ArchiveIndex& last = *index;
    expectInvariants(last);
    EXPECT_EQ(last.all.size(), 2u + 1u + 2100u + 2u);
    const auto* link = last.entryAt({"l"});
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->hardlinkResolvedPath, (Path{"t"}));
    EXPECT_EQ(link->declaredSize, 5);
    ASSERT_NE(last.linkContent(*link), nullptr);
    EXPECT_EQ(last.linkContent(*link)->path, (Path{"t"}));
    const auto* data = last.entryAt({"d", "u"});
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->versions, 2);
    EXPECT_EQ(data->declaredSize, 4);
    EXPECT_EQ(last.all[0].name, "t");
    EXPECT_EQ(last.all[0].rawPath, "t");
    EXPECT_EQ(last.all[5].name, last.all[5].path.back());
    EXPECT_FALSE(last.all[5].rawPath.empty());
    std::size_t refused = 0;
    for (const auto& e : last.all) refused += e.isUnsafe() ? 1 : 0;
    EXPECT_EQ(refused, 1u);
}

}  // namespace
}  // namespace zorvik::archivefs
