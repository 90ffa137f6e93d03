// View copies of archive entries over archives made in the test (zip, 7z, tar), the real archive
// registry and file system, the window's archive book and a real view-copy cache; the quick view
// of archive entries with a host that records what it is shown.

#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "Commands/RemoteView/ArchiveViewFetch.h"
#include "Commands/Support/ArchiveViewsFixture.h"
#include "Commands/Support/RecordingDialogs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::commands::testing;
using namespace zorvik::archivefs;
using zorvik::archivefs::testing::FixtureEntry;
using zorvik::archivefs::testing::makeArchive;
using zorvik::filekitcore::ArchiveID;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
namespace stdfs = std::filesystem;

class ArchiveViews : public ArchiveViewsFixture {
protected:
    std::shared_ptr<zorvik::testsupport::RecordingOpener> opener = std::make_shared<zorvik::testsupport::RecordingOpener>();
    std::shared_ptr<ViewCopyCache> cache;

    ArchiveViews() {
        store->servicesValue.opener = opener;
        cache = installCache();
    }

    ArchiveID open(const stdfs::path& file) {
        auto id = book->registry()->registerArchive(FSPath::local(file.string()), file.string(), std::nullopt);
        EXPECT_TRUE(id) << id.error().describe();
        book->noteOrigin(*id, FSPath::local(file.string()), std::nullopt);
        return *id;
    }
    static FSPath inside(const ArchiveID& id, const std::string& path) { return FSPath(FSEndpoint::archive(id), path); }

    std::optional<ArchiveViewFetch::Copies> fetch(std::vector<FSPath> paths, bool holding = false) {
        std::optional<std::optional<ArchiveViewFetch::Copies>> answer;
        ArchiveViewFetch::fetchCopies(env(), std::move(paths), holding, ArchivePasswordPurpose::extract,
                                      [&](auto copies) { answer = std::move(copies); });
        runUntil([&] { return answer.has_value(); });
        return answer.value_or(std::nullopt);
    }
    static std::string contents(const std::string& path) { return zorvik::archivefs::testing::readAll(path); }
    // A ZIP (or tar) with a file, a folder, a link that stays inside and one that leaves.
    stdfs::path sample(const std::string& name, ArchiveWriteFormat format) {
        return makeArchive(temp.path() / name,
                           {{"hello.txt", ArchiveEntryKind::file, "hello"},
                            {"docs/", ArchiveEntryKind::directory},
                            {"docs/readme.md", ArchiveEntryKind::file, "# read me"},
                            {"docs/up", ArchiveEntryKind::symlink, "", "../hello.txt"},
                            {"docs/out", ArchiveEntryKind::symlink, "", "../../etc/passwd"}},
                           format);
    }
};

TEST(ArchiveViewRules, FollowingAndBlocking) {
    using F = ArchiveFormat;
    struct Case {
        F format;
        bool solid;
        std::optional<std::int64_t> size;
        bool follows;
    };
    for (const auto& c : std::vector<Case>{{F::zip, false, 104'857'599, true},
                                           {F::zip, false, 104'857'600, false},
                                           {F::zip, false, std::nullopt, false},
                                           {F::sevenZip, true, 10, false},
                                           {F::sevenZip, false, 10, true},
                                           {F::tar, false, 10, false},
                                           {F::raw, false, 10, false}}) {
        EXPECT_EQ(ArchiveViewFetch::follows(c.format, c.solid, c.size), c.follows)
            << static_cast<int>(c.format) << " " << c.size.value_or(-1);
    }
    ArchiveIndexEntry entry;
    entry.path = {"a", "b"};
    entry.marks.insert(ArchiveEntryMark::encrypted);
    EXPECT_EQ(ArchiveViewFetch::block(entry), std::nullopt);
    entry.kind = ArchiveEntryKind::fifo;
    entry.marks.insert(ArchiveEntryMark::notExtractable);
    EXPECT_EQ(ArchiveViewFetch::block(entry), ArchiveViewText::Block::special);
    entry.marks.insert(ArchiveEntryMark::unsafeName);
    EXPECT_EQ(ArchiveViewFetch::block(entry), ArchiveViewText::Block::unsafeName);
    ArchiveIndexEntry link;
    link.kind = ArchiveEntryKind::symlink;
    link.path = {"a", "link"};
    for (const auto& [target, leaves] : std::vector<std::pair<std::string, bool>>{
             {"../b", false}, {"./c/../../b", false}, {"../../b", true}, {"/etc/passwd", true}, {"x/../../..", true}}) {
        link.symlinkTarget = target;
        EXPECT_EQ(ArchiveViewFetch::block(link).has_value(), leaves) << target;
    }
}

TEST_F(ArchiveViews, EntriesOfZipSevenZipAndTarBecomeSealedCopies) {
    file("src7/seven.txt", "from 7z");
    const auto seven = temp.path() / "a.7z";
    ASSERT_EQ(std::system(("cd '" + (temp.path() / "src7").string() + "' && 7z a -bd '" + seven.string() +
                           "' seven.txt >/dev/null")
                              .c_str()),
              0);
    struct Case {
        stdfs::path archive;
        std::string entry;
        std::string bytes;
    };
    for (const auto& c : std::vector<Case>{{sample("a.zip", ArchiveWriteFormat::zip), "/hello.txt", "hello"},
                                           {sample("a.tar", ArchiveWriteFormat::pax), "/docs/readme.md", "# read me"},
                                           {seven, "/seven.txt", "from 7z"}}) {
        SCOPED_TRACE(c.archive.filename().string());
        const ArchiveID id = open(c.archive);
        auto copies = fetch({inside(id, c.entry)});
        ASSERT_TRUE(copies) << (store->posted.empty() ? "" : store->posted.back().text);
        ASSERT_EQ(copies->size(), 1u);
        const std::string url = (*copies)[0].second;
        EXPECT_TRUE(url.starts_with(cache->rootPath() + "/"));
        EXPECT_EQ(contents(url), c.bytes);
        struct stat st {};
        ASSERT_EQ(::stat(url.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
    }
    EXPECT_TRUE(posts().empty());
}

TEST_F(ArchiveViews, FoldersAndBlockedEntriesAreLeftOutWithTheirMessages) {
    const ArchiveID zip = open(sample("b.zip", ArchiveWriteFormat::zip));
    const ArchiveID tar = open(makeArchive(temp.path() / "odd.tar",
                                           {{"../x", ArchiveEntryKind::file, "escape"},
                                            {"fifo", ArchiveEntryKind::fifo},
                                            {"dir/", ArchiveEntryKind::directory},
                                            {"ok.txt", ArchiveEntryKind::file, "ok"}}));

    // A folder with two files: the folder drops out silently.
    auto mixed = fetch({inside(zip, "/docs"), inside(zip, "/hello.txt"), inside(zip, "/docs/readme.md")});
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->size(), 2u);
    EXPECT_TRUE(posts().empty());

    // Only a folder: a notice, not a failure.
    EXPECT_FALSE(fetch({inside(zip, "/docs")}));
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts().back(), std::pair(std::string("docs ist keine Datei."), false));

    // A FIFO and a folder: the FIFO's refusal wins.
    EXPECT_FALSE(fetch({inside(tar, "/dir"), inside(tar, "/fifo")}));
    EXPECT_EQ(posts().back(),
              std::pair(std::string("„fifo“ ist eine Gerätedatei, ein FIFO oder ein Socket und lässt sich nicht ansehen."), true));

    // A link that leaves the archive is refused before anything is extracted; the others come.
    const std::size_t before = posts().size();
    auto withLink = fetch({inside(zip, "/docs/out"), inside(zip, "/docs/up")});
    ASSERT_TRUE(withLink);
    ASSERT_EQ(withLink->size(), 1u);
    EXPECT_EQ((*withLink)[0].first, inside(zip, "/docs/up"));
    ASSERT_EQ(posts().size(), before + 1);
    EXPECT_EQ(posts().back(), std::pair(std::string("„out“ lässt sich nicht aus dem Archiv lesen."), true));

    // An unsafe name is refused by its display name; a missing entry cannot be loaded.
    auto index = book->registry()->index(tar);
    ASSERT_TRUE(index);
    std::optional<FSPath> unsafe;
    for (const auto& e : (*index)->all) {
        if (e.isUnsafe()) unsafe = FSPath(FSEndpoint::archive(tar), e.path, true);
    }
    ASSERT_TRUE(unsafe);
    EXPECT_FALSE(fetch({*unsafe}));
    EXPECT_TRUE(posts().back().first.ends_with("“ hat einen unsicheren Namen und lässt sich nicht ansehen.")) << posts().back().first;
    EXPECT_FALSE(fetch({inside(tar, "/gone.txt")}));
    EXPECT_EQ(posts().back(), std::pair(std::string("gone.txt ließ sich nicht laden."), true));
    EXPECT_TRUE(store->viewFetchesInFlight().empty());
}

TEST_F(ArchiveViews, TheQuestionCountsOnlyWhatIsNotCachedAndAHoldFollowsEveryCopy) {
    const ArchiveID zip = open(sample("c.zip", ArchiveWriteFormat::zip));
    auto first = fetch({inside(zip, "/hello.txt")}, true);
    ASSERT_TRUE(first);
    const std::string folder = stdfs::path((*first)[0].second).parent_path().string();
    EXPECT_EQ(cache->holdCount(folder), 1);
    auto again = fetch({inside(zip, "/hello.txt"), inside(zip, "/docs/readme.md")}, true);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[0].second, (*first)[0].second);
    EXPECT_EQ(cache->holdCount(folder), 2) << "a copy found in the cache is held too";
    EXPECT_TRUE(presenter->confirms.empty()) << "small entries need no question";
}

TEST_F(ArchiveViews, AnEncryptedEntryOpensAfterAWrongThenTheRightPassphrase) {
    file("srcz/secret.txt", "geheim");
    const auto zip = temp.path() / "secret.zip";
    ASSERT_EQ(std::system(("cd '" + (temp.path() / "srcz").string() + "' && zip -q -P richtig '" + zip.string() +
                           "' secret.txt")
                              .c_str()),
              0);
    const ArchiveID id = open(zip);
    prompter->typed = {"falsch", "richtig"};
    auto copies = fetch({inside(id, "/secret.txt")});
    ASSERT_TRUE(copies) << (store->posted.empty() ? "" : store->posted.back().text);
    EXPECT_EQ(contents((*copies)[0].second), "geheim");
    EXPECT_EQ(prompter->answers,
              (std::vector<ArchivePasswordCheck>{ArchivePasswordCheck::wrong, ArchivePasswordCheck::right}));
}

TEST_F(ArchiveViews, TheViewSourceKeysNestedArchivesAndStampsTopLevelOnes) {
    file("inner/in.txt", "inner text");
    const auto innerZip = temp.path() / "inner.zip";
    ASSERT_EQ(std::system(("cd '" + (temp.path() / "inner").string() + "' && zip -q '" + innerZip.string() +
                           "' in.txt")
                              .c_str()),
              0);
    const auto outer = makeArchive(temp.path() / "outer.zip",
                                   {{"inner.zip", ArchiveEntryKind::file, zorvik::archivefs::testing::readAll(innerZip)}},
                                   ArchiveWriteFormat::zip);
    const ArchiveID outerID = open(outer);
    // The inner archive as the stager would register it: from a local copy, with its parent.
    const auto innerCopy = temp.path() / "staged-inner.zip";
    stdfs::copy_file(innerZip, innerCopy);
    auto innerID = book->registry()->registerArchive(inside(outerID, "/inner.zip"), innerCopy.string(), outerID);
    ASSERT_TRUE(innerID);

    std::vector<ArchiveID> verified;
    RegistryViewSource source(book->registry(), [&](const ArchiveID& id) -> std::optional<ArchiveServerCheckError> {
        verified.push_back(id);
        return std::nullopt;
    });
    auto top = source.viewOrigin(outerID);
    ASSERT_TRUE(top && *top);
    const auto info = book->registry()->info(outerID);
    EXPECT_EQ((*top)->contentStamp, std::to_string(info->stampAtOpen.ctime.seconds) + "." +
                                        std::to_string(info->stampAtOpen.ctime.nanoseconds));
    EXPECT_FALSE((*top)->isServerDownload);
    EXPECT_EQ((*top)->quarantine, std::nullopt);
    EXPECT_TRUE(verified.empty());

    auto nested = source.viewOrigin(*innerID);
    ASSERT_TRUE(nested && *nested);
    EXPECT_EQ(verified, std::vector<ArchiveID>{*innerID});
    EXPECT_EQ((*nested)->contentStamp, std::nullopt);
    EXPECT_NE((*nested)->key, (*top)->key);
    EXPECT_EQ((*nested)->key, RegistryViewSource::cacheKey(*book->registry()->info(*innerID), (*top)->key.hash));

    // Without a check a nested archive is unreachable; a refusing check passes its verdict on.
    RegistryViewSource unchecked(book->registry());
    auto refused = unchecked.viewOrigin(*innerID);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().as<ArchiveServerCheckFailure>()->error, ArchiveServerCheckError::unreachable(std::nullopt));

    // Link texts and estimates come from the index; paths outside archives get nothing.
    const ArchiveID zip = open(sample("d.zip", ArchiveWriteFormat::zip));
    const auto text = source.linkText(inside(zip, "/docs/up"));
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text->begin(), text->end()), "../hello.txt");
    EXPECT_EQ(source.linkText(inside(zip, "/hello.txt")), std::nullopt);
    EXPECT_EQ(source.unknownSizeEstimate(inside(zip, "/hello.txt")), std::nullopt) << "its size is declared";
    EXPECT_EQ(source.linkText(FSPath::local("/etc/hostname")), std::nullopt);

    // A copy of an entry of a top-level archive whose file changed is dropped on the next look.
    auto copies = fetch({inside(zip, "/hello.txt")});
    ASSERT_TRUE(copies);
    const std::string url = (*copies)[0].second;
    ASSERT_EQ(::chmod((temp.path() / "d.zip").c_str(), 0600), 0);  // a new change time
    book->registry()->release(zip);
    const ArchiveID reopened = open(temp.path() / "d.zip");
    auto placed = cache->placement(inside(reopened, "/hello.txt"), RemoteCopyKind::whole());
    ASSERT_TRUE(placed);
    if (book->registry()->info(reopened)->stampAtOpen.ctime != info->stampAtOpen.ctime) {
        EXPECT_FALSE(stdfs::exists(url)) << "the copy of the changed archive is gone";
    }
}

// MARK: Opening and the quick view

TEST_F(ArchiveViews, OpeningAnEntryHandsItsCopyOnAndKeepsItHeldOnlyWhenItOpened) {
    const ArchiveID zip = open(sample("e.zip", ArchiveWriteFormat::zip));
    bool done = false;
    ArchiveViewFetch::openInDefaultApp(inside(zip, "/hello.txt"), env(), [&] { done = true; });
    runUntil([&] { return done; });
    ASSERT_EQ(opener->opened.size(), 1u);
    const std::string copy = opener->opened[0].posix();
    EXPECT_TRUE(copy.starts_with(cache->rootPath() + "/"));
    EXPECT_EQ(cache->holdCount(stdfs::path(copy).parent_path().string()), 1);

    opener->accepts = false;
    done = false;
    ArchiveViewFetch::openInDefaultApp(inside(zip, "/hello.txt"), env(), [&] { done = true; });
    runUntil([&] { return done; });
    EXPECT_EQ(cache->holdCount(stdfs::path(copy).parent_path().string()), 1) << "the failed opening gave its hold back";
}

}  // namespace ZORVIK_UNITY_ID
