// The compare commands' rules over command contexts, the files under a compare cursor, the group
// of a comparison as a list of one side, and the identity a merge target must keep.

#include "Commands/Command.h"
#include "Commands/Compare/CompareCommandState.h"
#include "Commands/Compare/CompareCommands.h"
#include "Commands/Compare/CompareMerge.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Compare/CompareStoreSupport.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

using namespace zorvik::testsupport::comparestore;
namespace CompareCommands = zorvik::commands::CompareCommands;

const Command& command(const CommandID& id) {
    for (const Command& c : CompareCommands::all())
        if (c.id == id) return c;
    throw std::runtime_error("no such command");
}

TEST(CompareCommandsTest, EachDefaultBindingIsThePresetsChord) {
    ASSERT_EQ(CompareCommands::all().size(), 10u);
    const auto& preset = Keymap::builtInPreset();
    for (const Command& c : CompareCommands::all()) {
        SCOPED_TRACE(c.id.rawValue);
        std::optional<KeyChord> bound;
        for (const auto& [chord, id] : preset.bindings)
            if (id == c.id) bound = chord;
        EXPECT_EQ(c.defaultBinding, bound);
    }
}

// The enabling rules across the states of a comparison, one row per state.
TEST(CompareCommandsTest, EnablingFollowsTheComparisonsState) {
    CommandContext folderPane;
    CommandContext listPane;
    listPane.source.location.comparison = CompareSide::left;
    auto with = [](CommandContext c, std::function<void(CompareCommandState&)> change) {
        CompareCommandState state;
        state.hasTargets = true;
        change(state);
        c.compare = state;
        return c;
    };
    const CommandID ids[] = {CommandID::compareFolders,      CommandID::recompare,         CommandID::endCompare,
                             CommandID::syncCompared,        CommandID::compareGroupToTab, CommandID::setDirectionToRight,
                             CommandID::setDirectionToLeft,  CommandID::clearDirection,    CommandID::nextDifference,
                             CommandID::previousDifference};
    struct Row {
        const char* name;
        CommandContext context;
        std::string enabled;  // one letter per command id above: y or n
    };
    const Row rows[] = {
        {"no comparison", folderPane, "ynnnnnnnnn"},
        {"open on a list", with(listPane, [](auto&) {}), "nyyyyyyyyy"},
        {"running", with(listPane, [](auto& s) { s.isRunning = true; }), "nyynyyyyyy"},
        {"parked", with(listPane, [](auto& s) { s.isParked = true; }), "nyynnnnnnn"},
        {"syncing", with(listPane, [](auto& s) { s.isSyncing = true; }), "nnynynnnyy"},
        {"detail open", with(listPane, [](auto& s) { s.isDetailOpen = true; }), "nyyyynnnyy"},
        {"both sides protected", with(listPane, [](auto& s) { s.isWriteProtectedOnBothSides = true; }), "nyynyyyyyy"},
        {"no targets", with(listPane, [](auto& s) { s.hasTargets = false; }), "nyyyynnnyy"},
        {"plain folder pane", with(folderPane, [](auto&) {}), "nyyynyyyyy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string got;
        for (const CommandID& id : ids) got += command(id).isEnabledIn(row.context) ? 'y' : 'n';
        EXPECT_EQ(got, row.enabled);
    }
}

TEST(CompareCommandsTest, DirectionRefusalsComeInTheirOrder) {
    auto state = [](std::function<void(CompareCommandState&)> change) {
        CompareCommandState s;
        change(s);
        return std::optional(s);
    };
    const std::string parked = "Der Vergleich ruht: Ein anderer Tab ist gewählt.";
    struct Row {
        CommandID id;
        std::optional<CompareCommandState> compare;
        std::optional<std::string> reason;
    };
    const Row rows[] = {
        {CommandID::compareFolders, std::nullopt, std::nullopt},
        {CommandID::setDirectionToRight, std::nullopt, "Das geht nur im Ordnervergleich."},
        {CommandID::clearDirection, state([](auto& s) { s.isParked = s.isDetailOpen = true; }), parked},
        {CommandID::nextDifference, state([](auto& s) { s.isParked = true; }), parked},
        {CommandID::nextDifference, state([](auto& s) { s.isDetailOpen = s.isSyncing = true; }), std::nullopt},
        {CommandID::setDirectionToLeft, state([](auto& s) { s.isDetailOpen = s.isSyncing = true; }),
         "In der Detailansicht entscheiden die Knöpfe."},
        {CommandID::setDirectionToLeft, state([](auto& s) { s.isSyncing = true; }), "Es wird gerade abgeglichen."},
        {CommandID::setDirectionToLeft, state([](auto&) {}), "Keine Zeile gewählt."},
        {CommandID::setDirectionToLeft, state([](auto& s) { s.hasTargets = s.isRunning = true; }), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id.rawValue);
        EXPECT_EQ(CompareCommands::directionBlockReason(row.id, row.compare), row.reason);
    }
}

TEST(CompareCommandsTest, CursorFilesAreTheShownSidesFileOfTheCursorRow) {
    const FSPath leftFile = FSPath::local("/l/a.txt");
    CompareCommandState state;
    state.cursorPaths[CompareSide::left] = leftFile;
    auto context = [&](std::optional<CompareSide> shown, std::optional<CompareCommandState> compare) {
        CommandContext c;
        c.source.location.comparison = shown;
        c.compare = std::move(compare);
        return c;
    };
    CompareCommandState parked = state;
    parked.isParked = true;
    using Files = std::optional<std::vector<FSPath>>;
    EXPECT_EQ(CompareCommands::cursorFiles(context(std::nullopt, state)), Files{});         // an ordinary folder
    EXPECT_EQ(CompareCommands::cursorFiles(context(CompareSide::left, std::nullopt)), Files{});
    EXPECT_EQ(CompareCommands::cursorFiles(context(CompareSide::left, parked)), Files{});
    EXPECT_EQ(CompareCommands::cursorFiles(context(CompareSide::left, state)), Files{{leftFile}});
    EXPECT_EQ(CompareCommands::cursorFiles(context(CompareSide::right, state)), Files{std::vector<FSPath>{}});
    EXPECT_EQ(CompareCommands::cursorFiles(context(CompareSide::left, CompareCommandState{})),
              Files{std::vector<FSPath>{}});
}

class CompareGroupTest : public StoreFixture {
protected:
    static CompareRow folder(const std::string& path, Kind kind = Kind::same) {
        CompareRow r = row(path, kind, true);
        r.wasEntered = true;
        return r;
    }
    // Each entry gets an identity of its own unless the test gave it one.
    std::shared_ptr<CompareStore> storeWith(std::vector<CompareRow> rows, bool complete = true) {
        std::uint64_t next = 1;
        for (CompareRow& r : rows) {
            for (auto* side : {&r.left, &r.right})
                if (*side && (*side)->id == zorvik::filekitcore::FileID{})
                    (*side)->id = zorvik::filekitcore::FileID{zorvik::filekitcore::FileID::PathHash{next++}};
        }
        ScriptedRunner scripted({rowsEvent(std::move(rows)), endEvent(complete, CompareEndReason::cancelled())});
        auto store = makeStore(scripted.runner(), FSPath::local("/Volumes/Daten/Projekt"), FSPath::local("/r"));
        store->start();
        EXPECT_TRUE(runUntil([&] { return !store->isRunning(); }));
        store->setFilter(CompareFilter::all);
        return store;
    }
    static std::vector<std::string> paths(const SearchResultsSnapshot& list) {
        std::vector<std::string> out;
        for (const auto& hit : list.hits()) out.push_back(hit.path.posix());
        return out;
    }
};

TEST_F(CompareGroupTest, EachSideSpellsItsOwnNames) {
    CompareRow docs = folder("docs", Kind::different);
    docs.right->name = "Docs";
    CompareRow readme = row("docs/Readme.md", Kind::different);
    readme.right->name = "README.md";
    auto store = storeWith({docs, readme});
    auto [list, requested] = store->groupList(CompareSide::right);
    ASSERT_EQ(list.hits().size(), 1u);
    EXPECT_EQ(list.hits()[0].path, FSPath::local("/r/Docs/README.md"));
    EXPECT_EQ(list.hits()[0].relativePath, (std::vector<std::string>{"Docs", "README.md"}));
    EXPECT_EQ(list.hits()[0].depth, 2);
    EXPECT_EQ(requested, 1);
    EXPECT_EQ(list.root, FSPath::local("/r"));
    EXPECT_TRUE(list.isFromCompare());
    EXPECT_FALSE(list.isIncomplete());
    EXPECT_EQ(list.returnTo.location, FSLocation(FSPath::local("/r")));
    // The cursor's paths follow the same rule, down to a conflict variant's own name.
    CompareRow variant = row("docs/readme.md", Kind::nameConflict, false, std::nullopt, 1);
    variant.right->name = "ReadMe.md";
    store = storeWith({docs, readme, variant});
    store->setCursorID(variant.id);
    EXPECT_EQ(store->commandState().cursorPaths.at(CompareSide::right), FSPath::local("/r/Docs/ReadMe.md"));

    store->setFilter(CompareFilter::different);
    EXPECT_EQ(store->groupList(CompareSide::left).list.title(), "Verschieden in /Volumes/Daten/Projekt");
}

TEST_F(CompareGroupTest, WhichRowsBecomeEntries) {
    CompareRow bundle = folder("App.app", Kind::different);
    bundle.isBundle = true;
    CompareRow inside = row("App.app/Contents", Kind::different);
    inside.insideBundle = true;
    CompareRow empty = folder("empty");
    CompareRow unentered = folder("deep", Kind::notCompared);
    unentered.wasEntered = false;
    CompareRow onlyRight = row("right.txt", Kind::onlyRight);
    CompareRow a = row("sub/a.txt", Kind::same);
    CompareRow twin = row("sub/b.txt", Kind::same);
    twin.left->id = a.left->id = zorvik::filekitcore::FileID{zorvik::filekitcore::FileID::Inode{7, 9}};
    const std::vector<CompareRow> rows{bundle, inside, empty, unentered, onlyRight, folder("sub"), a, twin};

    auto store = storeWith(rows);
    auto [list, requested] = store->groupList(CompareSide::left);
    // The bundle stands for its content, the entered empty folder is listed, a folder with rows
    // below it is not, and the second name of one file is dropped but counted.
    EXPECT_EQ(paths(list), (std::vector<std::string>{"/Volumes/Daten/Projekt/App.app", "/Volumes/Daten/Projekt/empty",
                                                      "/Volumes/Daten/Projekt/sub/a.txt"}));
    EXPECT_EQ(requested, 4);
    // After an incomplete pass no folder is listed, and the list says so.
    store = storeWith(rows, false);
    auto incomplete = store->groupList(CompareSide::left).list;
    EXPECT_EQ(paths(incomplete), std::vector<std::string>{"/Volumes/Daten/Projekt/sub/a.txt"});
    EXPECT_TRUE(incomplete.isIncomplete());
    store->setFilter(CompareFilter::onlyLeft);
    EXPECT_TRUE(store->groupToTab(CompareSide::right).hits().empty());
}

class CompareMergeTest : public ::testing::Test {
protected:
    zorvik::platform::testing::TempFolder temp;
    zorvik::localfs::LocalFS fs{nullptr};
    FSPath file(const std::string& name, const std::string& text, mode_t mode = 0644) {
        const auto path = temp.path() / name;
        std::ofstream(path) << text;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return FSPath::local(path.string());
    }
    FileItem listed(const FSPath& path, FileKind kind = FileKind::file) {
        FileItem i = *fs.stat(path);
        i.kind = kind;
        return i;
    }
};

TEST_F(CompareMergeTest, TheIdentityIsTheFileAsTheComparisonSawIt) {
    const FSPath path = file("a.txt", "abc", 06755);
    FileItem item = listed(path);
    item.logicalSize = 99;
    item.modified.seconds -= 100;
    const std::vector<std::uint8_t> bytes{'a', 'b'};
    auto identity = CompareMerge::identity(bytes, item, path, fs);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->ownership.size, 99);
    EXPECT_EQ(identity->ownership.modified, item.modified);
    EXPECT_EQ(identity->ownership.permissions, 06755);
    EXPECT_EQ(identity->contentHash, FileIdentity::hash(bytes));
    EXPECT_EQ(identity->ownership.inode, fs.ownership(path)->inode);

    const FSPath empty = file("empty", "");
    auto none = CompareMerge::identity({}, listed(empty), empty, fs);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->contentHash, FileIdentity::hash({}));

    // A link, or a file that is gone: none.
    const auto link = temp.path() / "link";
    ASSERT_EQ(::symlink((temp.path() / "a.txt").c_str(), link.c_str()), 0);
    EXPECT_FALSE(CompareMerge::identity(bytes, listed(path, FileKind::symlink), FSPath::local(link.string()), fs));
    EXPECT_FALSE(CompareMerge::identity(bytes, item, FSPath::local((temp.path() / "gone").string()), fs));

    // A target replaced by a link after the comparison has no identity, even where the link took
    // over the file's inode.
    const FSPath target = file("target.txt", "t");
    const FileItem seen = listed(target);
    auto expected = CompareMerge::identity(bytes, seen, target, fs);
    ASSERT_TRUE(expected);
    ASSERT_EQ(::unlink((temp.path() / "target.txt").c_str()), 0);
    ASSERT_EQ(::symlink((temp.path() / "a.txt").c_str(), (temp.path() / "target.txt").c_str()), 0);
    EXPECT_FALSE(CompareMerge::identity(bytes, seen, target, fs));
}

}  // namespace
