// New folders, new files and renaming through the workspace store, on real temp folders.

#include "Commands/Jobs/RunnerFixture.h"
#include "Commands/Workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport;
using zorvik::commands::testing::FaultyLocalFS;
namespace fs = std::filesystem;

class WorkspaceFileWork : public WorkspaceFixture {
protected:
    void SetUp() override { buildDefault(); }

    WorkspaceStore::FileWorkResult makeDirectory(const std::string& name) {
        return fileWork([&](auto done) { store->makeDirectory(name, std::move(done)); });
    }
    WorkspaceStore::FileWorkResult makeFile(const std::string& name) {
        return fileWork([&](auto done) { store->makeFile(name, std::move(done)); });
    }
    WorkspaceStore::FileWorkResult rename(const std::string& from, const std::string& to) {
        auto item = entry(store->left(), from);
        EXPECT_TRUE(item.has_value()) << from;
        return fileWork([&](auto done) { store->rename(*item, to, std::move(done)); });
    }
    FSPath at(const std::string& name) { return folder("left").appending(name); }
    std::string read(const std::string& name) {
        std::ifstream in(dir("left") / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

PresentedError invalidName() { return PresentedError{"Der Name ist ungültig.", EINVAL, std::nullopt, std::nullopt}; }

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST_F(WorkspaceFileWork, NamesFollowTheEntryNameRules) {
    struct Case {
        std::string name;
        bool creates;
        bool renames;
    };
    const std::vector<Case> cases{
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a/b", false, false},
        {std::string("a\0b", 3), false, false},
        {std::string(256, 'x'), false, false},
        {repeated("\xC3\xA4", 128), false, false},  // 128 units, but 256 bytes
        {".zorv-x", false, true},
        {std::string(255, 'x'), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size() < 20 ? c.name : std::to_string(c.name.size()) + " bytes");
        auto made = makeDirectory(c.name);
        if (c.creates) {
            ASSERT_TRUE(made.has_value());
            EXPECT_EQ(*made, at(c.name));
            EXPECT_TRUE(fs::is_directory(dir("left") / c.name));
            fs::remove(dir("left") / c.name);
        } else {
            ASSERT_FALSE(made.has_value());
            EXPECT_EQ(made.error(), invalidName());
        }
        auto renamed = rename("a", c.name);
        if (c.renames) {
            ASSERT_TRUE(renamed.has_value());
            EXPECT_TRUE(fs::exists(dir("left") / c.name));
            fs::rename(dir("left") / c.name, dir("left") / "a");
            store->left().refresh();
            settle();
        } else {
            ASSERT_FALSE(renamed.has_value());
            EXPECT_EQ(renamed.error(), invalidName());
        }
    }
    EXPECT_FALSE(makeFile(".zorv-x").has_value());
}

TEST_F(WorkspaceFileWork, ANewFolderGetsTheCursorAndCanBeUndone) {
    auto made = makeDirectory("Neu");
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(fs::is_directory(dir("left") / "Neu"));
    EXPECT_EQ(cursorName(store->left()), "Neu");
    EXPECT_EQ(undoTitles(), std::vector<std::string>{"Neuer Ordner: Neu"});

    undoLast();
    EXPECT_FALSE(fs::exists(dir("left") / "Neu"));
    EXPECT_TRUE(store->undo().records().empty());
    EXPECT_EQ(shown.back().text, "Rückgängig: Neuer Ordner, 1 Eintrag");
    EXPECT_FALSE(store->undoInFlight);
}

TEST_F(WorkspaceFileWork, ANewFileNeverReplacesAnExistingOne) {
    std::ofstream(dir("left") / "a") << "keep";
    auto made = makeFile("a");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), (PresentedError{"Die Datei konnte nicht angelegt werden.", EEXIST, at("a"), std::nullopt}));
    EXPECT_EQ(read("a"), "keep");
    EXPECT_TRUE(store->undo().records().empty());

    ASSERT_TRUE(makeFile("neu").has_value());
    EXPECT_TRUE(fs::is_regular_file(dir("left") / "neu"));
    EXPECT_EQ(cursorName(store->left()), "neu");
    EXPECT_EQ(undoTitles(), std::vector<std::string>{"Neue Datei: neu"});
}

TEST_F(WorkspaceFileWork, AWriteProtectedTabRefusesWithTheStatusAlone) {
    store->left().toggleWriteProtection(store->left().stack().active().id);
    auto made = makeDirectory("Neu");
    ASSERT_FALSE(made.has_value());
    EXPECT_TRUE(isWriteProtectionRefusal(made.error()));
    EXPECT_EQ(made.error().title, "Schreibgeschützter Tab: Neuer Ordner nicht möglich");
    EXPECT_EQ(shown.back().text, made.error().title);
    EXPECT_TRUE(shown.back().isFailure);
    EXPECT_FALSE(fs::exists(dir("left") / "Neu"));

    store->beginShutdown();
    EXPECT_EQ(makeFile("x").error(), WorkspaceStore::shutdownError());
    EXPECT_EQ(WorkspaceStore::shutdownError().errnoValue, ECANCELED);
}

TEST_F(WorkspaceFileWork, AFailedRenameNamesTheSourceOnlyWhenItVanished) {
    auto item = entry(store->left(), "a");
    fs::remove(dir("left") / "a");
    auto vanished = fileWork([&](auto done) { store->rename(*item, "z", std::move(done)); });
    ASSERT_FALSE(vanished.has_value());
    EXPECT_EQ(vanished.error(),
              (PresentedError{"Der Eintrag konnte nicht umbenannt werden.", ENOENT, at("a"), std::nullopt}));

    auto taken = rename("b", "c");
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().errnoValue, EEXIST);
    EXPECT_EQ(taken.error().path, at("c"));
    EXPECT_TRUE(fs::exists(dir("left") / "b"));
    EXPECT_TRUE(store->undo().records().empty());
}

// Names are bytes: the composed and the decomposed spelling, and each letter case, are names of
// their own; only the very same bytes are no rename at all.
TEST_F(WorkspaceFileWork, AnotherSpellingIsARealRename) {
    const std::string composed = "\xC3\xA9";    // é
    const std::string decomposed = "e\xCC\x81";  // e + combining acute
    touch(dir("left") / composed);
    store->left().refresh();
    settle();

    auto renamed = rename(composed, decomposed);
    ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(*renamed, at(decomposed));
    EXPECT_TRUE(fs::exists(dir("left") / decomposed));
    EXPECT_FALSE(fs::exists(dir("left") / composed));
    EXPECT_EQ(undoTitles(), std::vector<std::string>{"Umbenennen: " + composed});

    ASSERT_TRUE(rename("a", "A").has_value());
    EXPECT_TRUE(fs::exists(dir("left") / "A"));
    EXPECT_FALSE(fs::exists(dir("left") / "a"));

    EXPECT_EQ(rename("b", "b"), WorkspaceStore::FileWorkResult(at("b")));
    EXPECT_EQ(store->undo().records().size(), 2U);

    undoLast();
    undoLast();
    EXPECT_TRUE(fs::exists(dir("left") / composed));
    EXPECT_TRUE(fs::exists(dir("left") / "a"));
    EXPECT_FALSE(fs::exists(dir("left") / decomposed));
}

TEST_F(WorkspaceFileWork, AStrandedRenameReportsTheIntermediateAndRecordsNothing) {
    auto faulty = std::make_shared<FaultyLocalFS>(local);
    // The volume takes the new name for the old one, the entry reaches the intermediate name, and
    // neither the last step nor the way back works.
    std::atomic<int> relocations = 0;
    faulty->fault = [&](std::string_view call, const FSPath& path) -> std::optional<AnyError> {
        if (call != "relocate") return std::nullopt;
        switch (++relocations) {
            case 1: return AnyError(WriteError::posix(EINVAL, path));
            case 2: return std::nullopt;
            default: return AnyError(WriteError::posix(EIO, path));
        }
    };
    fileSystem = faulty;
    build(folder("left"), folder("right"));

    auto renamed = rename("a", "A");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().title, "Der Eintrag liegt unter einem Zwischennamen.");
    EXPECT_EQ(renamed.error().errnoValue, EIO);
    ASSERT_TRUE(renamed.error().path.has_value());
    EXPECT_EQ(renamed.error().path->parent(), folder("left"));
    EXPECT_TRUE(renamed.error().path->lastComponent()->starts_with(".zorv-rn-"));
    EXPECT_TRUE(fs::exists(renamed.error().path->posix()));
    EXPECT_TRUE(store->undo().records().empty());
}

}  // namespace ZORVIK_UNITY_ID
