#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "FileKitCore/Concurrency/Clock.h"

#include <gtest/gtest.h>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::ArchiveID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using testing::FixtureEntry;
using testing::makeArchive;
using testing::Scratch;
using Policy = ArchiveIndexBuilder::PartialPolicy;

FSPath localOrigin(const std::filesystem::path& p) { return FSPath::local(p.string()); }

class ArchiveRegistryTest : public ::testing::Test {
protected:
    std::filesystem::path archive(const std::string& name, std::vector<FixtureEntry> entries = {{"a/f", ArchiveEntryKind::file, "x"}}) {
        return makeArchive(scratch / name, entries);
    }
    std::expected<ArchiveID, ArchiveError> open(const std::filesystem::path& file,
                                                std::optional<ArchiveID> parent = std::nullopt,
                                                std::optional<FSPath> origin = std::nullopt) {
        return registry.registerArchive(origin.value_or(localOrigin(file)), file, parent);
    }

    Scratch scratch;
    ArchiveRegistry registry{std::nullopt, std::make_shared<filekitcore::ManualClock>()};
};

TEST_F(ArchiveRegistryTest, RegistrationReusesAnUnchangedFileByItsStamp) {
    auto file = archive("a.tar");
    auto first = open(file);
    ASSERT_TRUE(first);
    auto used = registry.lastUsed(*first);
    auto again = open(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_GT(registry.lastUsed(*first), used);
    EXPECT_EQ(registry.info(*first)->format, ArchiveFormat::tar);

    archive("a.tar", {{"a/f", ArchiveEntryKind::file, "x"}, {"b"}});  // rewritten in place, larger
    auto changed = open(file);
    ASSERT_TRUE(changed);
    EXPECT_NE(*changed, *first);
    EXPECT_TRUE(registry.info(*first));
}

TEST_F(ArchiveRegistryTest, LinksAreResolvedAndFailuresAreTyped) {
    auto file = archive("a.tar");
    std::filesystem::create_symlink(file, scratch / "link.tar");
    auto viaLink = open(scratch / "link.tar");
    ASSERT_TRUE(viaLink);
    EXPECT_EQ(registry.info(*viaLink)->localFile, file);

    std::filesystem::create_symlink(scratch / "gone", scratch / "dangling");
    auto dangling = open(scratch / "dangling");
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().kind, ArchiveError::Kind::io);
    EXPECT_TRUE(dangling.error().message.starts_with("realpath: ")) << dangling.error().message;

    scratch.write("plain.txt", "just text, no archive");
    auto plain = open(scratch / "plain.txt");
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), ArchiveError::notAnArchive(""));

    ASSERT_TRUE(scratch.run("gzip -k plain.txt"));
    auto gz = open(scratch / "plain.txt.gz");
    ASSERT_TRUE(gz);
    EXPECT_EQ(registry.info(*gz)->format, ArchiveFormat::raw);
    EXPECT_EQ(registry.info(*gz)->filter, ArchiveFilter::gzip);

    EXPECT_EQ(open(file, ArchiveID()).error(), ArchiveError::failed("Eltern-Archiv unbekannt"));
}

// A ZIP is told from its first local header when its central directory holds that entry; a
// file with bytes before the archive, or without a central directory, goes the full way and
// comes out the same.
TEST_F(ArchiveRegistryTest, ZipArchivesAreDetectedWithOrWithoutTheirCentralDirectory) {
    const auto zip = makeArchive(scratch / "a.zip", {{"a/f", ArchiveEntryKind::file, "x"}, {"b", ArchiveEntryKind::file, "y"}},
                                 ArchiveWriteFormat::zip);
    const std::string bytes = testing::readAll(zip);
    const auto cut = bytes.find("PK\x01\x02");
    ASSERT_NE(cut, std::string::npos);
    scratch.write("prefixed.zip", std::string(512, 'M') + bytes);
    scratch.write("headless.zip", bytes.substr(0, cut));

    for (const char* name : {"a.zip", "prefixed.zip", "headless.zip"}) {
        auto id = open(scratch / name);
        ASSERT_TRUE(id) << name << ": " << id.error().describe();
        EXPECT_EQ(registry.info(*id)->format, ArchiveFormat::zip) << name;
        EXPECT_EQ(registry.info(*id)->filter, ArchiveFilter::none) << name;
        EXPECT_FALSE(registry.info(*id)->isSolid) << name;
    }
    auto index = registry.index(*open(zip), Policy::standard());
    ASSERT_TRUE(index);
    EXPECT_EQ((*index)->entriesIn({}).size(), 2u);
}

TEST_F(ArchiveRegistryTest, NestingStopsAtTheLimitBeforeTheFileIsOpened) {
    auto file = archive("a.tar");
    auto one = open(file);
    auto two = open(file, *one, FSPath(FSEndpoint::archive(*one), "/in/two.tar"));
    ASSERT_TRUE(two);
    auto three = open(file, *two, FSPath(FSEndpoint::archive(*two), "/three.tar"));
    ASSERT_TRUE(three);
    EXPECT_EQ(registry.info(*three)->depth, 3);
    // The fourth level is refused although its file does not even exist.
    auto four = open(scratch / "missing.tar", *three);
    ASSERT_FALSE(four);
    EXPECT_EQ(four.error(), ArchiveError::nestingTooDeep());
    EXPECT_EQ(registry.outermost(*three)->first, *one);
}

TEST_F(ArchiveRegistryTest, NestedArchivesShareTheBudgetsOfTheirAncestors) {
    ArchiveLimits small;
    small.maxEntries = 10;
    ArchiveRegistry limited(small, std::make_shared<filekitcore::ManualClock>());
    // Five files and one added folder: six index nodes.
    auto outer = archive("outer.tar", {{"d/1"}, {"d/2"}, {"d/3"}, {"d/4"}, {"d/5"}});
    auto parent = limited.registerArchive(localOrigin(outer), outer, std::nullopt);
    auto child = limited.registerArchive(FSPath(FSEndpoint::archive(*parent), "/x/y/inner.tar"), outer, *parent);
    ASSERT_TRUE(child);
    EXPECT_EQ(limited.effectiveLimits(*child).maxEntries, 0);  // the parent was never indexed
    ASSERT_TRUE(limited.index(*parent, Policy::standard()));
    auto effective = limited.effectiveLimits(*child);
    EXPECT_EQ(effective.maxEntries, 4);
    EXPECT_EQ(effective.maxDirectoryDepth, 253);
    EXPECT_EQ(limited.effectiveLimits(*parent), small);

    limited.release(*parent);
    EXPECT_EQ(limited.effectiveLimits(*child).maxEntries, 0);
    EXPECT_EQ(limited.effectiveLimits(*child).maxDirectoryDepth, 0);
    EXPECT_FALSE(limited.outermost(*child));
}

TEST_F(ArchiveRegistryTest, ReleaseForgetsNotesPassphrasesAndTheEncryptedMark) {
    scratch.write("in/secret.txt", "secret data");
    ASSERT_TRUE(scratch.run("cd in && zip -q -P pw ../enc.zip secret.txt"));
    auto id = open(scratch / "enc.zip");
    ASSERT_TRUE(id);
    auto index = registry.index(*id, Policy::standard());
    ASSERT_TRUE(index);
    EXPECT_TRUE(registry.knownToBeEncrypted(*id));
    auto passphrase = ArchivePassphrase::make("pw");
    EXPECT_TRUE(registry.rememberPassphrase(passphrase, *id, 0));
    const filekitcore::FileID item = filekitcore::FileID::pathHash(1);
    registry.notes().replace({}, {{item, ArchiveItemNote{.isEncrypted = true}}}, *id);

    registry.release(*id);
    EXPECT_FALSE(registry.info(*id));
    EXPECT_FALSE(registry.hasIndex(*id));
    EXPECT_FALSE(registry.knownToBeEncrypted(*id));
    EXPECT_FALSE(registry.notes().note(item, *id));
    EXPECT_TRUE(registry.passphrases().all(*id).empty());
    EXPECT_FALSE(registry.passphrases().assignment(0, *id));
    EXPECT_FALSE(registry.rememberPassphrase(passphrase, *id, 0));
    EXPECT_EQ(registry.index(*id, Policy::standard()).error(), filekitcore::AnyError(ArchiveError::failed("Archiv unbekannt")));
}

TEST(ArchiveItemNotes, KeepsTheMostRecentlyReplacedFolders) {
    ArchiveItemNotes notes(32);
    const ArchiveID archive;
    const ArchiveItemNote encrypted{.isEncrypted = true};
    const ArchiveItemNote twice{.versions = 2};
    auto id = [](int n) { return filekitcore::FileID::pathHash(static_cast<std::uint64_t>(n)); };
    for (int f = 0; f < 32; ++f) notes.replace({"f" + std::to_string(f)}, {{id(f), twice}}, archive);
    notes.replace({"f0"}, {{id(0), encrypted}, {id(0), twice}}, archive);  // the later pair wins
    notes.replace({"f32"}, {{id(32), twice}}, archive);                     // forgets f1, not f0
    EXPECT_EQ(notes.note(id(0), archive), twice);
    EXPECT_FALSE(notes.note(id(1), archive));
    EXPECT_TRUE(notes.note(id(32), archive));
    EXPECT_FALSE(notes.hasEncryptedEntries(archive));

    // The same identity in two folders: the older folder's note.
    notes.replace({"a"}, {{id(99), encrypted}}, archive);
    notes.replace({"b"}, {{id(99), twice}}, archive);
    EXPECT_EQ(notes.note(id(99), archive), encrypted);
    EXPECT_TRUE(notes.hasEncryptedEntries(archive));
    notes.replace({"a"}, {}, archive);
    EXPECT_EQ(notes.note(id(99), archive), twice);

    EXPECT_FALSE(notes.note(id(0), ArchiveID()));
    notes.removeStore(archive);
    EXPECT_FALSE(notes.hasEncryptedEntries(archive));
}

TEST(ArchiveItemNotes, NotesSayOnlyWhatIsNotable) {
    ArchiveIndexEntry plain;
    plain.path = {"f"};
    EXPECT_FALSE(ArchiveItemNote::of(plain));
    ArchiveIndexEntry folder;
    folder.kind = ArchiveEntryKind::directory;
    folder.compressedSize = 10;
    EXPECT_FALSE(ArchiveItemNote::of(folder));
    ArchiveIndexEntry zipped = plain;
    zipped.compressedSize = 3;
    zipped.zipHasTimeField = true;
    EXPECT_FALSE(ArchiveItemNote::of(zipped)->hasLocalTime);
    zipped.zipHasTimeField = false;
    EXPECT_TRUE(ArchiveItemNote::of(zipped)->hasLocalTime);
    ArchiveIndexEntry refused = plain;
    refused.rawPath = "../\xFF";
    refused.marks.insert(ArchiveEntryMark::unsafeName);
    EXPECT_EQ(ArchiveItemNote::of(refused)->rawName, "../\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zorvik::archivefs
