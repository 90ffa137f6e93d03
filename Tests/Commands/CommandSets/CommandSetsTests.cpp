// The built-in sets in the registry, their titles and bindings, and the commands that act on the
// active pane at once: cursor and paging, panes, hidden entries, marks, sorting and opening.

#include "Commands/Archives/SaveAsZipCommand.h"
#include "Commands/CommandSets/CommandSetFixture.h"
#include "Commands/CommandSets/EditCommands.h"
#include "Commands/CommandSets/UndoCommands.h"
#include "Commands/CommandSets/MarkingCommands.h"
#include "Commands/CommandSets/NavigationCommands.h"
#include "Commands/CommandSets/OpenCommands.h"
#include "Commands/CommandSets/PathCopy.h"
#include "Commands/CommandSets/TransferCommands.h"
#include "Commands/CommandSets/ViewCommands.h"
#include "Commands/Compare/CompareCommands.h"

using namespace zorvik::testsupport;
namespace stdfs = std::filesystem;

namespace ZORVIK_UNITY_ID {

std::vector<std::string> ids(const std::vector<Command>& set) {
    std::vector<std::string> out;
    for (const auto& c : set) out.push_back(c.id.rawValue);
    return out;
}

TEST(CommandSets, TheRegistryMergesTheSetsInOrder) {
    const auto& sets = CommandRegistry::builtInSets();
    std::vector<const std::vector<Command>*> expected{&NavigationCommands::all(), &MarkingCommands::all(),
                                                      &TransferCommands::all(),   &EditCommands::all(),
                                                      &UndoCommands::all(),       &ViewCommands::all(),
                                                      &OpenCommands::all(),       &PathCopyCommands::all(),
                                                      &SaveAsZipCommand::all(),   &CompareCommands::all()};
    ASSERT_EQ(sets, expected);
    std::vector<std::size_t> counts;
    for (auto* set : sets) counts.push_back(set->size());
    EXPECT_EQ(counts, (std::vector<std::size_t>{20, 9, 4, 3, 1, 12, 4, 3, 1, 10}));
    EXPECT_EQ(ids(TransferCommands::all()), (std::vector<std::string>{"copy", "move", "trash", "deletePermanently"}));
    EXPECT_EQ(ids(OpenCommands::all()),
              (std::vector<std::string>{"openWith", "openAsArchive", "openInDefaultApp", "revealInFinder"}));

    const auto registry = CommandRegistry::standard();
    EXPECT_EQ(registry.size(), 67U);
    for (auto* set : sets) {
        for (const auto& command : *set) {
            EXPECT_TRUE(CommandID::known().contains(command.id)) << command.id.rawValue;
            EXPECT_EQ(registry.find(command.id)->title, command.title);
        }
    }
    EXPECT_FALSE(registry.contains(CommandID::help));
}

struct TitleRow {
    CommandID id;
    const char* title;
    std::optional<const char*> menuTitle;
    std::optional<const char*> binding;
};

TEST(CommandSets, TitlesAndBindings) {
    const auto registry = CommandRegistry::standard();
    const std::vector<TitleRow> rows{
        {CommandID::pageUp, "Seite hoch", {}, "pageUp"},
        {CommandID::pageDown, "Seite runter", {}, "pageDown"},
        {CommandID::enter, "Öffnen", {}, "return"},
        {CommandID::parent, "Elternordner", {}, "delete"},
        {CommandID::back, "Zurück", {}, {}},
        {CommandID::toggleHiddenEntries, "Versteckte Dateien anzeigen", {}, "cmd+shift+."},
        {CommandID::editExternally, "Extern bearbeiten", {}, "opt+F4"},
        {CommandID::markToggleAdvance, "Markieren und weiter", {}, "space"},
        {CommandID::markByPattern, "Nach Muster markieren…", {}, "cmd+opt++"},
        {CommandID::unmarkByPattern, "Nach Muster demarkieren…", {}, "cmd+opt+-"},
        {CommandID::copy, "Kopieren", "Dateien kopieren", "F5"},
        {CommandID::deletePermanently, "Endgültig löschen", {}, "shift+F8"},
        {CommandID::sortByExtension, "Sortieren nach Erweiterung", "Erweiterung", {}},
        {CommandID::toggleSortDescending, "Absteigend sortieren", "Absteigend", {}},
        {CommandID::toggleQuickView, "Vorschau-Bereich", {}, "ctrl+q"},
        {CommandID::revealInFinder, "Im Dateimanager zeigen", {}, {}},
        {CommandID::copyFullPath, "Pfad kopieren", "Voller Pfad", "cmd+opt+c"},
        {CommandID::copyRelativePath, "Pfad relativ zum Git-Repo kopieren", "Relativ zum Git-Repo", {}},
    };
    for (const auto& row : rows) {
        const Command* command = registry.find(row.id);
        ASSERT_NE(command, nullptr) << row.id.rawValue;
        EXPECT_EQ(command->title.resolved(), row.title) << row.id.rawValue;
        EXPECT_EQ(command->menuTitle.has_value(), row.menuTitle.has_value()) << row.id.rawValue;
        if (row.menuTitle) {
            EXPECT_EQ(command->menuTitle->resolved(), *row.menuTitle);
        }
        if (row.binding) {
            EXPECT_EQ(command->defaultBinding, KeyChord::parse(*row.binding)) << row.id.rawValue;
        } else {
            EXPECT_FALSE(command->defaultBinding) << row.id.rawValue;
        }
    }
}

class PaneCommandsTest : public CommandSetFixture {
protected:
    void SetUp() override {
        for (auto name : {"a.txt", "B.TXT", "a.txt.bak", "TXT-Notes", "a.md", "ab.md", "eclair", ".hidden"}) {
            write(temp.path() / "left" / name, name);
        }
        write(temp.path() / "left" / "textdir.txt" / "f", "f");
        stdfs::create_directory_symlink(temp.path() / "left" / "textdir.txt", temp.path() / "left" / "linkdir.txt");
        write(temp.path() / "right" / "r", "r");
        buildStandard(folder("left"), folder("right"));
    }
    std::vector<std::string> markByPattern(const std::string& pattern, bool folders = false) {
        store->left().unmarkAll();
        presenter->patternAnswers = {PatternAnswer{pattern, folders}};
        EXPECT_EQ(press("cmd+opt++"), ChordOutcome::performed);
        std::vector<std::string> names;
        for (const auto& e : store->left().pane().entries) {
            if (store->left().pane().marked.contains(e.id)) names.push_back(e.name);
        }
        std::ranges::sort(names);
        return names;
    }
};

TEST_F(PaneCommandsTest, CursorPagingAndPanes) {
    ASSERT_EQ(press("end"), ChordOutcome::performed);
    const auto last = cursorName(store->left());
    ASSERT_EQ(press("down"), ChordOutcome::performed);
    EXPECT_EQ(cursorName(store->left()), last);  // clamped
    store->setPageSize(1);
    ASSERT_EQ(press("pageUp"), ChordOutcome::performed);
    EXPECT_NE(cursorName(store->left()), last);
    store->setPageSize(20);
    ASSERT_EQ(press("pageDown"), ChordOutcome::performed);
    EXPECT_EQ(cursorName(store->left()), last);

    ASSERT_EQ(press("tab"), ChordOutcome::performed);
    EXPECT_EQ(store->activeSide(), PaneSide::right);
    ASSERT_EQ(press("tab"), ChordOutcome::performed);
    EXPECT_EQ(store->activeSide(), PaneSide::left);

    const bool hidden = store->showsHiddenEntries();
    ASSERT_EQ(press("cmd+shift+."), ChordOutcome::performed);
    EXPECT_EQ(store->showsHiddenEntries(), !hidden);
    ASSERT_EQ(press("cmd+shift+."), ChordOutcome::performed);
    EXPECT_EQ(store->showsHiddenEntries(), hidden);
}

TEST_F(PaneCommandsTest, MarkingByPattern) {
    EXPECT_EQ(markByPattern("txt"), (std::vector<std::string>{"B.TXT", "TXT-Notes", "a.txt", "a.txt.bak", "linkdir.txt"}));
    EXPECT_EQ(markByPattern("*.txt"), (std::vector<std::string>{"B.TXT", "a.txt", "linkdir.txt"}));
    EXPECT_EQ(markByPattern("*.txt", true), (std::vector<std::string>{"B.TXT", "a.txt", "linkdir.txt", "textdir.txt"}));
    EXPECT_EQ(markByPattern("?.md"), (std::vector<std::string>{"a.md"}));
    EXPECT_EQ(markByPattern("É*"), (std::vector<std::string>{"eclair"}));
    EXPECT_EQ(markByPattern("   "), (std::vector<std::string>{}));
    EXPECT_EQ(presenter->patternRequests.back(), PatternRequest{true});

    // Unmarking keeps the marks of folders when folders are left out.
    store->left().markAll();
    presenter->patternAnswers = {PatternAnswer{"*", false}};
    ASSERT_EQ(press("cmd+opt+-"), ChordOutcome::performed);
    EXPECT_EQ(presenter->patternRequests.back(), PatternRequest{false});
    std::vector<std::string> left;
    for (const auto& e : store->left().pane().entries) {
        if (store->left().pane().marked.contains(e.id)) left.push_back(e.name);
    }
    EXPECT_EQ(left, std::vector<std::string>{"textdir.txt"});

    // A cancelled sheet changes nothing.
    ASSERT_EQ(press("cmd+opt++"), ChordOutcome::performed);
    EXPECT_EQ(store->left().pane().marked.size(), 1U);
}

TEST_F(PaneCommandsTest, SortingKeepsTheDirection) {
    store->left().setSort(SortSpec{SortKey::name, false});
    ASSERT_TRUE(run(CommandID::sortBySize).has_value());
    EXPECT_EQ(store->left().pane().sort, (SortSpec{SortKey::size, false}));
    ASSERT_TRUE(run(CommandID::sortBySize).has_value());
    EXPECT_EQ(store->left().pane().sort, (SortSpec{SortKey::size, false}));
    ASSERT_TRUE(run(CommandID::toggleSortDescending).has_value());
    EXPECT_EQ(store->left().pane().sort, (SortSpec{SortKey::size, true}));
    EXPECT_FALSE(run(CommandID::sortByPath).has_value());  // only in result lists and comparisons
}

TEST_F(PaneCommandsTest, OpeningAndShowingFiles) {
    cursorOn(store->left(), "a.txt");
    opener->choice = "org.example.Editor.desktop";
    ASSERT_TRUE(run(CommandID::openWith).has_value());
    ASSERT_EQ(opener->openedWith.size(), 1U);
    EXPECT_EQ(opener->openedWith[0].second, "org.example.Editor.desktop");
    ASSERT_TRUE(run(CommandID::openInDefaultApp).has_value());
    EXPECT_EQ(opener->opened.size(), 1U);
    ASSERT_TRUE(run(CommandID::editExternally).has_value());
    EXPECT_EQ(opener->edited.size(), 1U);

    markNamed(store->left(), {"a.txt", "a.md"});
    bool enabled = true;
    store->isEnabled(CommandID::openInDefaultApp, [&](bool e) { enabled = e; });
    ASSERT_TRUE(pumpUntil([&] { return !enabled; }));
    ASSERT_TRUE(run(CommandID::revealInFinder).has_value());
    ASSERT_EQ(opener->revealed.size(), 1U);
    EXPECT_EQ(opener->revealed[0].size(), 2U);
    ASSERT_EQ(press("shift+F3"), ChordOutcome::performed);
    ASSERT_EQ(opener->looked.size(), 1U);
    EXPECT_EQ(opener->looked[0].size(), 2U);
    EXPECT_FALSE(store->quickLookTargetIsExplicit);
    // Items handed over explicitly are recorded as such for the panel, and the key resets it.
    ASSERT_TRUE(run(CommandID::quickLook, std::vector<FileItem>{*entry(store->left(), "a.md")}).has_value());
    EXPECT_TRUE(store->quickLookTargetIsExplicit);
    ASSERT_EQ(opener->looked.size(), 2U);
    ASSERT_EQ(press("shift+F3"), ChordOutcome::performed);
    EXPECT_FALSE(store->quickLookTargetIsExplicit);
    EXPECT_TRUE(store->quickLookCopies.empty());

    // A link to a folder is no single file.
    store->left().unmarkAll();
    cursorOn(store->left(), "linkdir.txt");
    EXPECT_FALSE(run(CommandID::openWith).has_value());
}

}  // namespace ZORVIK_UNITY_ID
