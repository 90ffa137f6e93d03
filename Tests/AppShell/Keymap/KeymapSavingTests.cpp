// Saving the key map file over the real home trash: where the old file goes, what is kept, and
// that nothing is ever overwritten that the caller did not judge.

#include "KeymapTesting.h"

#include "AppShell/Lifecycle/ListInbox.h"
#include "LocalFS/Trash.h"
#include "Support/PrivateMountNamespace.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstring>
#include <regex>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace testing;
using commands::CommandID;
using commands::Keymap;
using commands::KeyChord;
using SaveKind = KeymapSaveError::Kind;

constexpr const char* chordK = "cmd+opt+shift+k";
constexpr const char* chordJ = "cmd+opt+shift+j";

class KeymapSaving : public KeymapStorageTest {
public:
    // Saves over what the snapshot shows now; the revision rises by exactly one.
    std::expected<KeymapStorage::SaveOutcome, KeymapSaveError> saveOverSnapshot(const Keymap& keymap,
                                                                                 bool replaceForeign = false) {
        const auto expected = storage->readSnapshot().fingerprint;
        const auto before = storage->revision();
        auto outcome = storage->save(keymap, expected, replaceForeign);
        EXPECT_EQ(storage->revision(), before + 1);
        return outcome;
    }
    // The outcome's landing, after checking that the save succeeded with the file's bytes.
    Landing savedLanding(const std::expected<KeymapStorage::SaveOutcome, KeymapSaveError>& outcome) {
        EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().describe());
        if (!outcome || !outcome->saved()) return {};
        EXPECT_EQ(outcome->saved()->bytes, read());
        EXPECT_TRUE(KeymapStorage::isCanonical(read()));
        EXPECT_TRUE(strays().empty());
        return outcome->saved()->landing;
    }
};

TEST_F(KeymapSaving, MissingFileIsCreatedWithItsFolder) {
    ASSERT_FALSE(fs::exists(file.parent_path()));
    const auto landing = savedLanding(saveOverSnapshot(presetWith(chordK, CommandID::quickConnect)));
    EXPECT_EQ(landing, Landing::none());
    EXPECT_EQ(read(), canonical({{chordK, "quickConnect"}}));
    EXPECT_EQ(storage->load().command(*KeyChord::parse(chordK)), CommandID::quickConnect);
}

TEST_F(KeymapSaving, OwnCanonicalFileIsReplacedInPlaceKeepingModeAndAttributes) {
    write(canonical({{chordK, "quickConnect"}, {"cmd+opt+shift+u", "frobnicate"}}));
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(::setxattr(file.c_str(), "user.zorvik.test", "kept", 4, 0), 0);

    const auto landing = savedLanding(saveOverSnapshot(presetWith(chordJ, CommandID::markAll)));
    EXPECT_EQ(landing, Landing::none());
    EXPECT_TRUE(trashed().empty());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    char value[8] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.zorvik.test", value, sizeof value), 4);
    EXPECT_EQ(std::string(value, 4), "kept");
    // The binding of an unknown command is carried along.
    EXPECT_EQ(read(), canonical({{chordJ, "markAll"}, {"cmd+opt+shift+u", "frobnicate"}}));
}

TEST_F(KeymapSaving, ForeignFilesGoToTheTrashFirst) {
    const std::vector<std::pair<const char*, std::string>> foreign = {
        {"hand-edited", "{\"bindings\": {\"cmd+opt+shift+k\": \"quickConnect\"}, \"version\": 1}"},
        {"extra field", "{\"version\":1,\"note\":\"mine\",\"bindings\":{}}"},
        {"repeated key", "{\"version\":1,\"bindings\":{\"cmd+opt+shift+k\":\"markAll\",\"cmd+opt+shift+k\":\"markAll\"}}"},
        {"invalid JSON", "{\"version\":1,"},
        {"not a key map", "[]"},
    };
    for (const auto& [name, bytes] : foreign) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        write(bytes);
        const auto landing = savedLanding(saveOverSnapshot(presetWith(chordJ, CommandID::markAll)));
        ASSERT_EQ(landing.kind, Landing::Kind::trashed);
        ASSERT_EQ(trashed(), (std::vector<fs::path>{landing.url}));
        EXPECT_EQ(readAt(landing.url), bytes);
        EXPECT_TRUE(fs::exists(data / "Trash" / "info" / (landing.url.filename().string() + ".trashinfo")));
    }
}

TEST_F(KeymapSaving, FileChangedOnDiskIsNeverOverwrittenUnlessTold) {
    write(canonical({{chordK, "quickConnect"}}));
    const auto seen = storage->readSnapshot().fingerprint;
    const std::string theirs = canonical({{chordK, "markNone"}});
    write(theirs);

    const auto wanted = presetWith(chordJ, CommandID::markAll);
    auto outcome = storage->save(wanted, seen, false);
    ASSERT_TRUE(outcome && outcome->changedExternally());
    EXPECT_EQ(outcome->changedExternally()->landing, Landing::none());
    EXPECT_EQ(outcome->changedExternally()->snapshot.fingerprint, KeymapFingerprint::bytes(theirs));
    EXPECT_EQ(read(), theirs);
    EXPECT_TRUE(strays().empty());

    outcome = storage->save(wanted, seen, true);
    const auto landing = savedLanding(outcome);
    ASSERT_EQ(landing.kind, Landing::Kind::trashed);
    EXPECT_EQ(readAt(landing.url), theirs);
}

TEST_F(KeymapSaving, KeymapThatNoFileCanExpressTouchesNothing) {
    auto keymap = Keymap::builtInPreset();
    const auto [chord, command] = *std::min_element(
        keymap.bindings.begin(), keymap.bindings.end(), [](const auto& a, const auto& b) { return a.first.text() < b.first.text(); });
    (void)command;
    keymap.bindings.erase(chord);
    write(canonical({{chordK, "quickConnect"}}));
    const auto before = read();
    auto outcome = saveOverSnapshot(keymap);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), KeymapSaveError::make(SaveKind::probeFailed, chord.text()));
    EXPECT_EQ(read(), before);
    EXPECT_TRUE(strays().empty());
}

TEST_F(KeymapSaving, UnknownLinesStayUntilTheirChordIsBound) {
    write(canonical({{"cmd+opt+shift+u", "frobnicate"}}));
    savedLanding(saveOverSnapshot(presetWith(chordK, CommandID::quickConnect)));
    EXPECT_EQ(read(), canonical({{chordK, "quickConnect"}, {"cmd+opt+shift+u", "frobnicate"}}));
    // The same chord in another spelling takes the line's place.
    auto keymap = presetWith(chordK, CommandID::quickConnect);
    keymap.bindings[*KeyChord::parse("shift+cmd+opt+u")] = CommandID::markAll;
    savedLanding(saveOverSnapshot(keymap));
    EXPECT_EQ(read(), canonical({{chordK, "quickConnect"}, {"cmd+opt+shift+u", "markAll"}}));
}

TEST_F(KeymapSaving, LinksFoldersAndOtherEntries) {
    // A link to a file elsewhere: that file is rewritten, the link stays.
    const auto elsewhere = root / "elsewhere" / "real.json";
    writeAt(elsewhere, canonical({{chordK, "quickConnect"}}));
    fs::create_directories(file.parent_path());
    fs::create_symlink(elsewhere, file);
    savedLanding(saveOverSnapshot(presetWith(chordJ, CommandID::markAll)));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(readAt(elsewhere), canonical({{chordJ, "markAll"}}));

    // A dangling link.
    fs::remove(file);
    fs::create_symlink(root / "gone.json", file);
    auto outcome = saveOverSnapshot(presetWith(chordJ, CommandID::markAll));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), KeymapSaveError::make(SaveKind::danglingLink, (root / "gone.json").string()));
    EXPECT_EQ(KeymapStorage::describe(outcome.error()),
              "„keymap.json“ zeigt auf " + (root / "gone.json").string() + ", das es nicht gibt.");

    // A folder, and a FIFO: nothing is moved.
    const std::vector<std::pair<std::function<void()>, std::string>> others = {
        {[&] { fs::create_directories(file); }, "EISDIR"},
        {[&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "EINVAL"},
    };
    for (const auto& [make, errnoName] : others) {
        SCOPED_TRACE(errnoName);
        fs::remove_all(file);
        make();
        outcome = saveOverSnapshot(presetWith(chordJ, CommandID::markAll));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, SaveKind::writeFailed);
        EXPECT_NE(outcome.error().text.find(errnoName), std::string::npos) << outcome.error().text;
        EXPECT_NE(outcome.error().text.find(file.string()), std::string::npos) << outcome.error().text;
        EXPECT_TRUE(trashed().empty());
        EXPECT_TRUE(strays().empty());
    }
}

TEST_F(KeymapSaving, FileCreatedJustBeforePlacingIsKept) {
    const std::string theirs = "{\"theirs\":true}";
    useOperations({.trash = &KeymapStorage::systemTrash, .beforePlace = [&] { write(theirs); }});
    auto outcome = saveOverSnapshot(presetWith(chordK, CommandID::quickConnect));
    ASSERT_TRUE(outcome && outcome->changedExternally());
    EXPECT_EQ(outcome->changedExternally()->landing, Landing::none());
    EXPECT_EQ(outcome->changedExternally()->snapshot.fingerprint, KeymapFingerprint::bytes(theirs));
    EXPECT_EQ(read(), theirs);
    EXPECT_TRUE(strays().empty());
}

TEST_F(KeymapSaving, TemporaryFileHasANameOfItsOwnThatNoSweepTakes) {
    std::vector<std::string> seen;
    useOperations({.trash = &KeymapStorage::systemTrash, .beforePlace = [&] {
                       seen = strays();
                       // The list inbox's sweep of old temporary files passes it by.
                       ::chmod(file.parent_path().c_str(), 0700);
                       (void)ListInbox::sweep(std::chrono::seconds(0), file.parent_path(),
                                              std::chrono::system_clock::now() + std::chrono::hours(24), ::geteuid());
                       EXPECT_EQ(strays(), seen);
                   }});
    savedLanding(saveOverSnapshot(presetWith(chordK, CommandID::quickConnect)));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(std::regex_match(seen[0], std::regex(R"(\.keymap\.json\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.tmp)")))
        << seen[0];
}

TEST_F(KeymapSaving, FileChangedWhileReplacingInPlaceIsSwappedBack) {
    write(canonical({{chordK, "quickConnect"}}));
    const std::string theirs = canonical({{chordK, "markNone"}});
    useOperations({.trash = &KeymapStorage::systemTrash, .beforePlace = [&] {
                       // Another program replaces the judged file after the comparison.
                       writeAt(root / "theirs", theirs);
                       fs::rename(root / "theirs", file);
                   }});
    auto outcome = saveOverSnapshot(presetWith(chordJ, CommandID::markAll));
    ASSERT_TRUE(outcome && outcome->changedExternally()) << (outcome ? "" : outcome.error().describe());
    EXPECT_EQ(outcome->changedExternally()->landing, Landing::none());
    EXPECT_EQ(read(), theirs);
    EXPECT_TRUE(strays().empty());
    EXPECT_TRUE(trashed().empty());
}

TEST_F(KeymapSaving, FailuresOfTheTrashAndOfPlacingLoseNothing) {
    const std::string foreign = "{\"version\":1,\"note\":1,\"bindings\":{}}";
    write(foreign);
    // The Trash refuses: the old file comes back, the new one goes.
    useOperations({.trash = [](const fs::path& p, const fs::path&) -> std::expected<std::optional<fs::path>, filekitcore::AnyError> {
        return std::unexpected(KeymapFileError(EACCES, p.string()));
    }});
    auto outcome = saveOverSnapshot(presetWith(chordJ, CommandID::markAll));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, SaveKind::trashFailed);
    EXPECT_NE(outcome.error().text.find("EACCES"), std::string::npos);
    EXPECT_EQ(read(), foreign);
    EXPECT_TRUE(strays().empty());

    // Placing fails: the old file stays and leaves no trace in the Trash.
    useOperations({.trash = &KeymapStorage::systemTrash,
                   .place = [](const fs::path&, const fs::path& target, ReplacePolicy)
                       -> std::expected<void, filekitcore::AnyError> {
                       return std::unexpected(KeymapFileError(EIO, target.string()));
                   }});
    outcome = saveOverSnapshot(presetWith(chordJ, CommandID::markAll));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), KeymapSaveError::placeFailed(Landing::none()));
    EXPECT_EQ(read(), foreign);
    EXPECT_TRUE(trashed().empty());
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(data / "Trash" / "info", ec) || ec == std::errc::no_such_file_or_directory);
    EXPECT_TRUE(strays().empty());

    // The new file is placed but does not read back as written.
    fs::remove(file);
    useOperations({.trash = &KeymapStorage::systemTrash,
                   .place = [](const fs::path& temporary, const fs::path& target, ReplacePolicy)
                       -> std::expected<void, filekitcore::AnyError> {
                       fs::rename(temporary, target);
                       std::ofstream(target, std::ios::app) << " ";
                       return {};
                   }});
    outcome = saveOverSnapshot(presetWith(chordJ, CommandID::markAll));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), KeymapSaveError::readBackFailed(canonical({{chordJ, "markAll"}}), Landing::none()));
    EXPECT_EQ(read(), canonical({{chordJ, "markAll"}}) + " ");
}

TEST_F(KeymapSaving, FullDiskWhileWritingKeepsTheOldFile) {
    ASSERT_TRUE(testsupport::testProgramMountsArePrivate) << "the test program has no mount namespace of its own";
    const auto small = root / "small";
    fs::create_directories(small);
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    storage = std::make_unique<KeymapStorage>(small);
    file = filekitcore::AppSupportFolder::url(small) / "keymap.json";
    const auto old = canonical({{chordK, "quickConnect"}});
    write(old);

    // Far more than the volume holds.
    auto keymap = Keymap::builtInPreset();
    for (char32_t c = 0x4E00; c < 0x4E00 + 10000; ++c) {
        std::string key = "cmd+opt+";
        key += static_cast<char>(0xE0 | (c >> 12));
        key += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        key += static_cast<char>(0x80 | (c & 0x3F));
        keymap.bindings[*KeyChord::parse(key)] = CommandID::markAll;
    }
    auto outcome = saveOverSnapshot(keymap);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, SaveKind::writeFailed);
    EXPECT_NE(outcome.error().text.find("ENOSPC"), std::string::npos) << outcome.error().text;
    EXPECT_EQ(read(), old);
    EXPECT_TRUE(strays().empty());
    storage.reset();
    ASSERT_EQ(::umount2(small.c_str(), MNT_DETACH), 0);
}

TEST_F(KeymapSaving, EnsureFileExistsCreatesOnlyWhatIsMissing) {
    const auto revision = storage->revision();
    ASSERT_TRUE(storage->ensureFileExists());
    EXPECT_EQ(read(), "{\n  \"bindings\": {},\n  \"version\": 1\n}\n");
    EXPECT_EQ(read(), KeymapStorage::canonicalBytes(commands::KeymapFile{}));

    const std::string mine = "{\"mine\":1}";
    write(mine);
    ASSERT_TRUE(storage->ensureFileExists());
    EXPECT_EQ(read(), mine);

    // Created by another program at the same moment: success, and its file is kept.
    fs::remove(file);
    useOperations({.trash = &KeymapStorage::systemTrash, .beforePlace = [&] { write(mine); }});
    ASSERT_TRUE(storage->ensureFileExists());
    EXPECT_EQ(read(), mine);
    EXPECT_TRUE(strays().empty());
    EXPECT_EQ(storage->revision(), revision);

    fs::remove(file);
    fs::create_symlink(root / "gone", file);
    auto result = storage->ensureFileExists();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), filekitcore::AnyError(KeymapSaveError::make(SaveKind::danglingLink, (root / "gone").string())));
}

TEST_F(KeymapSaving, ResetMovesTheFileToTheTrash) {
    // No file: nothing moved, the notices cleared, the revision up.
    storage->setLoadError("alt");
    storage->setShadowedNotice("alt");
    auto landing = storage->reset();
    ASSERT_TRUE(landing);
    EXPECT_EQ(*landing, Landing::none());
    EXPECT_EQ(storage->loadError(), std::nullopt);
    EXPECT_EQ(storage->shadowedNotice(), std::nullopt);
    EXPECT_EQ(storage->revision(), 1);

    write(canonical({{chordK, "quickConnect"}}));
    landing = storage->reset();
    ASSERT_TRUE(landing);
    ASSERT_EQ(landing->kind, Landing::Kind::trashed);
    EXPECT_EQ(trashed(), (std::vector<fs::path>{landing->url}));
    EXPECT_EQ(storage->lastResetLanding(), *landing);
    EXPECT_FALSE(storage->hasOverride());
    EXPECT_EQ(storage->revision(), 2);

    // The Trash refuses: its error, and nothing changes.
    write(canonical({{chordK, "quickConnect"}}));
    useOperations({.trash = [](const fs::path& p, const fs::path&) -> std::expected<std::optional<fs::path>, filekitcore::AnyError> {
        return std::unexpected(KeymapFileError(EXDEV, p.string()));
    }});
    storage->setLoadError("bleibt");
    landing = storage->reset();
    ASSERT_FALSE(landing);
    EXPECT_EQ(landing.error().errnoValue(), EXDEV);
    EXPECT_EQ(storage->revision(), 0);
    EXPECT_EQ(storage->loadError(), "bleibt");
    EXPECT_EQ(storage->lastResetLanding(), Landing::none());
    EXPECT_TRUE(storage->hasOverride());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
