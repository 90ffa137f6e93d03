// Placing the key map file where the file system cannot rename exclusively: a passthrough FUSE
// volume that refuses rename flags, once with hard links and once without (where an empty file
// claims the name, also with the save killed there).

#include "KeymapTesting.h"

#ifdef ZORVIK_HAVE_FUSE3

#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>

#include "Support/FuseMount.h"
#include "Support/PassThroughFuse.h"

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace testing;
using commands::CommandID;
namespace passthrough = testsupport::passthrough;

int hardLink(const char* from, const char* to) {
    return passthrough::fail(::link(passthrough::real(from).c_str(), passthrough::real(to).c_str()));
}

const fuse_operations& withHardLinks() {
    static const fuse_operations ops = [] {
        auto o = passthrough::operations();
        o.link = hardLink;
        return o;
    }();
    return ops;
}

class KeymapWithoutExclusiveRename : public KeymapStorageTest {
public:
    void mount(const fuse_operations& operations) {
        fs::create_directories(root / "backing");
        fs::create_directories(root / "mnt");
        passthrough::backing = (root / "backing").string();
        fuse.emplace(std::string((root / "mnt").string()), operations, nullptr);
        ASSERT_TRUE(fuse->mounted()) << "FUSE mount on " << (root / "mnt");
        storage = std::make_unique<KeymapStorage>(root / "mnt");
        file = filekitcore::AppSupportFolder::url(root / "mnt") / "keymap.json";
    }
    void TearDown() override {
        storage.reset();
        fuse.reset();
        KeymapStorageTest::TearDown();
    }
    // Placing exclusively onto the existing file fails and leaves it holding `bytes`.
    template <class Bytes>
    void expectNoPlacingOver(const Bytes& bytes) {
        const auto temporary = file.parent_path() / ".keymap.json.TEST.tmp";
        writeAt(temporary, "new");
        auto placed = KeymapStorage::renameIntoPlace(temporary, file, true);
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error().errnoValue(), EEXIST);
        EXPECT_EQ(read(), bytes);
        fs::remove(temporary);
    }
    std::optional<testsupport::FuseMount> fuse;
};

TEST_F(KeymapWithoutExclusiveRename, HardLinkPlacesTheFileButNeverOverAnother) {
    mount(withHardLinks());
    if (HasFatalFailure()) return;
    auto outcome = storage->save(presetWith("cmd+opt+shift+k", CommandID::quickConnect), KeymapFingerprint::missing(), false);
    ASSERT_TRUE(outcome && outcome->saved()) << (outcome ? "changed" : outcome.error().describe());
    EXPECT_EQ(read(), outcome->saved()->bytes);
    EXPECT_TRUE(strays().empty());

    expectNoPlacingOver(outcome->saved()->bytes);

    // Another program's file appearing before the placing is kept.
    fs::remove(file);
    const std::string theirs = "{\"theirs\":1}";
    storage = std::make_unique<KeymapStorage>(
        root / "mnt", KeymapStorage::Operations{.trash = &KeymapStorage::systemTrash, .beforePlace = [&] { write(theirs); }});
    outcome = storage->save(presetWith("cmd+opt+shift+k", CommandID::quickConnect), KeymapFingerprint::missing(), false);
    ASSERT_TRUE(outcome && outcome->changedExternally());
    EXPECT_EQ(read(), theirs);
    EXPECT_TRUE(strays().empty());
}

TEST_F(KeymapWithoutExclusiveRename, WithoutHardLinksAnEmptyFileClaimsTheNameButNeverOverAnother) {
    mount(passthrough::operations());
    if (HasFatalFailure()) return;
    auto outcome = storage->save(presetWith("cmd+opt+shift+k", CommandID::quickConnect), KeymapFingerprint::missing(), false);
    ASSERT_TRUE(outcome && outcome->saved()) << (outcome ? "changed" : outcome.error().describe());
    EXPECT_EQ(read(), outcome->saved()->bytes);
    EXPECT_TRUE(strays().empty()) << ::testing::PrintToString(strays());
    EXPECT_EQ(storage->load().command(*commands::KeyChord::parse("cmd+opt+shift+k")), CommandID::quickConnect);

    expectNoPlacingOver(outcome->saved()->bytes);
}

TEST_F(KeymapWithoutExclusiveRename, AHandEditedFileStepsAsideForTheNewOneAndThenGoesToTheTrash) {
    const std::string handEdited = "{\"version\": 1, \"bindings\": {}}";
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "with hard links" : "without hard links");
        TearDown();
        SetUp();
        mount(links ? withHardLinks() : passthrough::operations());
        if (HasFatalFailure()) return;
        write(handEdited);
        auto outcome = storage->save(presetWith("cmd+opt+shift+k", CommandID::quickConnect),
                                     storage->readSnapshot().fingerprint, false);
        EXPECT_TRUE(strays().empty()) << ::testing::PrintToString(strays());
        ASSERT_TRUE(outcome && outcome->saved()) << (outcome ? "changed" : outcome.error().describe());
        EXPECT_EQ(read(), outcome->saved()->bytes);
        ASSERT_EQ(outcome->saved()->landing.kind, Landing::Kind::trashed);
        EXPECT_EQ(readAt(outcome->saved()->landing.url), handEdited);
    }
}

TEST_F(KeymapWithoutExclusiveRename, ASaveKilledWhileAnEmptyFileHoldsTheNameIsFinishedByTheNextLoad) {
    const std::string handEdited = "{\"version\": 1, \"bindings\": {\"cmd+opt+shift+k\": \"quickConnect\"}}";
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "over a hand-edited file" : "the first save");
        TearDown();
        SetUp();
        mount(passthrough::operations());
        if (HasFatalFailure()) return;
        if (over) write(handEdited);
        ASSERT_EQ(killSaveChild(root / "mnt", "claimed"), "claimed\n");
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(read(), "");

        const auto keymap = storage->load();
        EXPECT_EQ(keymap.command(*commands::KeyChord::parse("cmd+opt+shift+j")), CommandID::markAll);
        EXPECT_EQ(storage->loadError(), std::nullopt);
        EXPECT_EQ(read(), canonical({{"cmd+opt+shift+j", "markAll"}}));
        EXPECT_TRUE(strays().empty()) << ::testing::PrintToString(strays());
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell

#endif
