#include "Commands/Workspace/WorkspaceFixture.h"
#include "LocalFS/Support/ChildProcess.h"

#include "Platform/Log.h"
#include "PaneUI/ContextMenu/PaneContextMenu.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport;
using commands::PaneSide;

// Records what the menu hands to other applications.
class RecordingOpener final : public commands::ItemOpener {
public:
    std::vector<Application> offered;
    std::vector<std::pair<FSPath, Application>> openedWith;
    std::vector<std::vector<FSPath>> revealed;

    void open(const FSPath&, std::function<void(bool)> accepted) override { accepted(true); }
    void edit(const FSPath&, std::function<void()> done) override { done(); }
    void quickLook(const std::vector<FSPath>&, std::function<void()> done) override { done(); }
    void reveal(const std::vector<FSPath>& paths) override { revealed.push_back(paths); }
    std::vector<Application> applications(const FSPath&) override { return offered; }
    void openWith(const FSPath& path, const Application& application, std::function<void()> done) override {
        openedWith.emplace_back(path, application);
        done();
    }
    void chooseApplication(const FSPath&, std::function<void(std::optional<Application>)> chosen) override {
        chosen(std::nullopt);
    }
};

// What a menu shows: titles (without the chord), "-" for separators, " (aus)" after disabled ones.
std::vector<std::string> entriesOf(const QMenu& menu) {
    std::vector<std::string> out;
    for (const QAction* item : menu.actions()) {
        if (item->isSeparator()) {
            out.push_back("-");
            continue;
        }
        std::string title = item->text().section(QLatin1Char('\t'), 0, 0).replace("&&", "&").toStdString();
        out.push_back(item->isEnabled() ? title : title + " (aus)");
    }
    return out;
}

class ContextMenuTest : public WorkspaceFixture {
protected:
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::unique_ptr<PaneContextMenu> menus;
    std::vector<std::pair<CommandID, std::vector<std::string>>> runs;  // command and the names it ran on
    std::set<CommandID> refused;

    ~ContextMenuTest() override { menus.reset(); }

    void registerMenuCommands(const std::set<CommandID>& leaveOut = {}) {
        struct Entry {
            const CommandID* id;
            const char* title;
            const char* menuTitle;
        };
        const Entry entries[] = {
            {&CommandID::enter, "Öffnen", nullptr},
            {&CommandID::openWith, "Öffnen mit", nullptr},
            {&CommandID::openAsArchive, "Als Archiv öffnen", nullptr},
            {&CommandID::openInDefaultApp, "Mit Standard-App öffnen", nullptr},
            {&CommandID::toggleQuickView, "Vorschau-Bereich", nullptr},
            {&CommandID::quickLook, "Schnellansicht", nullptr},
            {&CommandID::copy, "Kopieren", "Dateien kopieren"},
            {&CommandID::move, "Verschieben", nullptr},
            {&CommandID::rename, "Umbenennen", nullptr},
            {&CommandID::trash, "In den Papierkorb", nullptr},
            {&CommandID::saveAsZip, "Als ZIP sichern…", nullptr},
            {&CommandID::copyFullPath, "Pfad kopieren", "Voller Pfad"},
            {&CommandID::copyName, "Namen kopieren", "Name"},
            {&CommandID::copyRelativePath, "Pfad relativ zum Git-Repo kopieren", "Relativ zum Git-Repo"},
            {&CommandID::revealInFinder, "Im Dateimanager zeigen", nullptr},
            {&CommandID::makeDirectory, "Neuer Ordner", nullptr},
            {&CommandID::openInTerminal, "Im Terminal öffnen", nullptr},
            {&CommandID::saveAsServerPlace, "Als Ort sichern…", nullptr},
            {&CommandID::markNone, "Markierung aufheben", nullptr},
        };
        for (const Entry& e : entries) {
            if (leaveOut.contains(*e.id)) continue;
            const CommandID id = *e.id;
            Command command{id, LocalizedStringResource::commands(LocalizationValue(e.title)), std::nullopt,
                            std::nullopt,
                            [this, id](const CommandContext&) { return !refused.contains(id); },
                            [this, id](const CommandContext& context, WorkspaceStore&, CommandCompletion done) {
                                std::vector<std::string> names;
                                for (const auto& item : context.effectiveSelection) names.push_back(item.name);
                                runs.emplace_back(id, names);
                                done({});
                            }};
            if (e.menuTitle) command.menuTitle = LocalizedStringResource::commands(LocalizationValue(e.menuTitle));
            commands.push_back(std::move(command));
        }
    }

    void open(FSPath left, FSPath right) {
        auto c = config(std::move(left), std::move(right));
        c.services.opener = opener;
        store = WorkspaceStore::make(std::move(c));
        settle();
        menus = std::make_unique<PaneContextMenu>(store);
    }
    // Left: "files" with notes.txt, backup.zip, a folder "sub" and "A&B"; right: "other".
    void openDefault() {
        registerMenuCommands();
        for (auto name : {"notes.txt", "backup.zip", "A&B"}) touch(dir("files") / name);
        dir("files/sub");
        dir("other");
        open(folder("files"), folder("other"));
    }

    FileItem item(const std::string& name) { return *entry(store->left(), name); }
    commands::ContextMenuTarget items(std::initializer_list<const char*> names) {
        std::vector<FileItem> list;
        for (auto name : names) list.push_back(item(name));
        return commands::ContextMenuTarget::items(std::move(list));
    }
    void setLocation(PaneSide side, commands::FSLocation location) {
        store->pane(side)->mutateStack([&](commands::PaneStack& s) { s.active().pane.location = std::move(location); });
    }
    QMenu* submenu(QMenu& menu, const std::string& name) {
        for (QAction* item : menu.actions()) {
            if (item->objectName().toStdString() == "zorv.pane.left." + name) return item->menu();
        }
        return nullptr;
    }
    void refresh(QMenu& menu) {
        bool done = false;
        menus->refreshAvailability(&menu, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
    void choose(const PaneContextMenu::Action& action) {
        bool done = false;
        menus->perform(action, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
};

TEST_F(ContextMenuTest, ItemMenusHoldWhatTheTargetAllows) {
    openDefault();
    opener->offered = {"no-such-viewer.desktop"};
    const std::vector<std::string> tail = {"-", "Pfad kopieren", "Im Dateimanager zeigen"};
    auto expect = [&](std::vector<std::string> head, const std::vector<std::string>& end) {
        head.insert(head.end(), end.begin(), end.end());
        return head;
    };

    auto one = menus->build(items({"notes.txt"}), PaneSide::left);
    EXPECT_EQ(entriesOf(*one), expect({"notes.txt (aus)", "-", "Öffnen", "Öffnen mit", "Als Archiv öffnen", "Ansehen",
                                   "Schnellansicht", "-", "Kopieren", "Verschieben", "Umbenennen", "In den Papierkorb",
                                   "Als ZIP sichern…"},
                                  tail));
    EXPECT_EQ(entriesOf(*submenu(*one, "menu.openWith")), (std::vector<std::string>{"no-such-viewer", "-", "Andere…"}));
    EXPECT_EQ(entriesOf(*submenu(*one, "menu.copyPath")),
              (std::vector<std::string>{"Voller Pfad", "Name", "Relativ zum Git-Repo"}));

    auto zip = menus->build(items({"backup.zip"}), PaneSide::left);
    EXPECT_EQ(entriesOf(*zip)[4], "Mit Standard-App öffnen");

    auto three = menus->build(items({"notes.txt", "backup.zip", "sub"}), PaneSide::left);
    EXPECT_EQ(entriesOf(*three), expect({"3 Objekte (aus)", "-", "Öffnen (aus)", "Öffnen mit (aus)", "Ansehen (aus)",
                                     "Schnellansicht", "-", "Kopieren", "Verschieben", "Umbenennen",
                                     "In den Papierkorb", "Als ZIP sichern…"},
                                    tail));
    EXPECT_TRUE(submenu(*three, "menu.openWith")->actions().isEmpty());

    auto folderItem = menus->build(items({"sub"}), PaneSide::left);
    EXPECT_EQ(entriesOf(*folderItem)[2], "Öffnen");
    EXPECT_EQ(entriesOf(*folderItem)[3], "Öffnen mit (aus)");
    EXPECT_EQ(entriesOf(*folderItem)[4], "Ansehen");

    auto amp = menus->build(items({"A&B"}), PaneSide::left);
    EXPECT_EQ(amp->actions()[0]->iconText(), "A&B");
    EXPECT_EQ(amp->actions()[0]->objectName(), "zorv.pane.left.menu.header");
    EXPECT_EQ(amp->actions()[8]->objectName(), "zorv.pane.left.menu.copy");

    // The other pane write-protected: no copying or moving into it, packing still.
    store->right().toggleWriteProtection(store->right().stack().active().id);
    auto protectedTarget = menus->build(items({"notes.txt"}), PaneSide::left);
    const auto guarded = entriesOf(*protectedTarget);
    EXPECT_EQ(std::vector(guarded.begin() + 8, guarded.begin() + 13),
              (std::vector<std::string>{"Kopieren (aus)", "Verschieben (aus)", "Umbenennen", "In den Papierkorb",
                                        "Als ZIP sichern…"}));
    EXPECT_EQ(store->activeSide(), PaneSide::left);
}

TEST_F(ContextMenuTest, ServerAndArchiveLocations) {
    openDefault();
    const FileItem notes = item("notes.txt");
    const auto target = commands::ContextMenuTarget::items({notes});

    setLocation(PaneSide::left, commands::FSLocation(FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv")));
    auto server = menus->build(target, PaneSide::left);
    EXPECT_EQ(entriesOf(*server), (std::vector<std::string>{
                                  "notes.txt (aus)", "-", "Öffnen", "Öffnen mit (aus)", "Als Archiv öffnen", "Ansehen",
                                  "Schnellansicht", "-", "Kopieren", "Verschieben", "Umbenennen",
                                  "In den Papierkorb (aus)", "Als ZIP sichern…", "-", "Pfad kopieren",
                                  "Im Dateimanager zeigen (aus)"}));
    EXPECT_TRUE(submenu(*server, "menu.openWith")->actions().isEmpty());
    EXPECT_EQ(entriesOf(*submenu(*server, "menu.copyPath")).back(), "Relativ zum Git-Repo (aus)");

    setLocation(PaneSide::left, commands::FSLocation(FSPath(FSEndpoint::archive(ArchiveID()), "/docs")));
    auto archive = menus->build(target, PaneSide::left);
    const auto inArchive = entriesOf(*archive);
    EXPECT_EQ(std::vector(inArchive.begin() + 2, inArchive.begin() + 12),
              (std::vector<std::string>{"Öffnen", "Öffnen mit (aus)", "Ansehen", "Schnellansicht", "-", "Kopieren",
                                        "Verschieben (aus)", "Umbenennen (aus)", "In den Papierkorb (aus)",
                                        "Als ZIP sichern…"}));
}

TEST_F(ContextMenuTest, FolderMenus) {
    openDefault();
    // Nothing marked, no path copy wired: the copy-path entries wait for it.
    auto local = menus->build(commands::ContextMenuTarget::folder(), PaneSide::left);
    EXPECT_EQ(entriesOf(*local),
              (std::vector<std::string>{"files (aus)", "-", "Neuer Ordner", "-", "Pfad kopieren (aus)",
                                        "Im Dateimanager zeigen", "-", "Als Ort sichern…", "-",
                                        "Markierung aufheben (aus)"}));

    menus->folderPathCopy.copy = [](const CommandID&, const FSPath&, std::function<void()> done) { done(); };
    const commands::FSLocation results(FSPath::local("/"), commands::SearchResultsID{});
    setLocation(PaneSide::left, results);
    auto virtualMenu = menus->build(commands::ContextMenuTarget::folder(), PaneSide::left);
    EXPECT_EQ(entriesOf(*virtualMenu),
              (std::vector<std::string>{"/ (aus)", "-", "Neuer Ordner (aus)", "-", "Pfad kopieren (aus)",
                                        "Im Dateimanager zeigen (aus)", "-", "Als Ort sichern… (aus)", "-",
                                        "Markierung aufheben (aus)"}));
    EXPECT_EQ(entriesOf(*submenu(*virtualMenu, "menu.copyPath")),
              (std::vector<std::string>{"Voller Pfad (aus)", "Name (aus)", "Relativ zum Git-Repo (aus)"}));

    setLocation(PaneSide::left, commands::FSLocation(FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv/www")));
    menus->identifierPrefix = "zorv.pane.left";
    auto server = menus->build(commands::ContextMenuTarget::folder(), PaneSide::left);
    EXPECT_EQ(entriesOf(*server),
              (std::vector<std::string>{"www (aus)", "-", "Neuer Ordner", "-", "Im Terminal öffnen", "-",
                                        "Pfad kopieren", "Im Dateimanager zeigen (aus)", "-", "Als Ort sichern…", "-",
                                        "Markierung aufheben (aus)"}));
    EXPECT_EQ(entriesOf(*submenu(*server, "menu.copyPath")).back(), "Relativ zum Git-Repo (aus)");
}

TEST_F(ContextMenuTest, RelativePathTurnsOffOnceNoRepositoryIsFound) {
    registerMenuCommands();
    touch(dir("repo") / ".git");
    dir("repo/src");
    dir("plain");
    open(folder("repo/src"), folder("plain"));
    // The repository search runs away from the main thread and answers later.
    menus->folderPathCopy.copy = [](const CommandID&, const FSPath&, std::function<void()> done) { done(); };
    menus->folderPathCopy.repoRoot = [this](const FSPath& folder, std::function<void(std::optional<FSPath>)> root) {
        std::optional<FSPath> found;
        for (std::optional<FSPath> at = folder; at; at = at->parent()) {
            if (std::filesystem::exists(std::filesystem::path(at->posix()) / ".git")) {
                found = at;
                break;
            }
        }
        queue.post([root = std::move(root), found] { root(found); });
    };
    for (const auto& [side, enabled] : {std::pair{PaneSide::left, true}, std::pair{PaneSide::right, false}}) {
        auto menu = menus->build(commands::ContextMenuTarget::folder(), side);
        QMenu* copies = nullptr;
        for (QAction* item : menu->actions()) {
            if (item->objectName().endsWith(".menu.copyPath")) copies = item->menu();
        }
        ASSERT_NE(copies, nullptr);
        EXPECT_TRUE(copies->actions()[2]->isEnabled());  // before the search answered
        refresh(*menu);
        EXPECT_EQ(copies->actions()[2]->isEnabled(), enabled);
        EXPECT_TRUE(copies->actions()[0]->isEnabled());
    }
}

TEST_F(ContextMenuTest, RefreshOnlyDisablesWhatTheWorkspaceRefuses) {
    openDefault();
    refused = {CommandID::trash, CommandID::enter};
    auto menu = menus->build(items({"notes.txt"}), PaneSide::left);
    menu->actions()[8]->setEnabled(false);  // "Kopieren" disabled by hand stays as it is
    refresh(*menu);
    const auto after = entriesOf(*menu);
    EXPECT_EQ(after[2], "Öffnen (aus)");
    EXPECT_EQ(after[8], "Kopieren (aus)");
    EXPECT_EQ(after[11], "In den Papierkorb (aus)");
    EXPECT_EQ(after[10], "Umbenennen");
    refused.clear();
    refresh(*menu);
    EXPECT_EQ(entriesOf(*menu), after);  // never enables
}

TEST_F(ContextMenuTest, KeyEquivalentsShowThePreferredChord) {
    bind("shift+F5", CommandID::copy);
    bind("cmd+k", CommandID::copy);
    bind("opt+x", CommandID::move);
    bind("ctrl+x", CommandID::move);
    bind("cmd+x", CommandID::trash);
    bind("cmd+shift+x", CommandID::trash);
    keymap.bindings[KeyChord(Key::function(13))] = CommandID::rename;  // no menu key beyond F12
    openDefault();
    auto menu = menus->build(items({"notes.txt"}), PaneSide::left);
    const auto texts = menu->actions();
    EXPECT_EQ(texts[8]->text(), "Kopieren\tUmschalt+F5");
    EXPECT_EQ(texts[9]->text(), "Verschieben\tSuper+X");
    EXPECT_EQ(texts[11]->text(), "In den Papierkorb\tStrg+X");
    EXPECT_EQ(texts[10]->text(), "Umbenennen");
    EXPECT_TRUE(texts[8]->shortcut().isEmpty());
}

TEST_F(ContextMenuTest, RenameGoesThroughTheInlineHook) {
    openDefault();
    std::optional<bool> hookAnswer;
    int hookCalls = 0;
    menus->beginInlineRename = [&] {
        ++hookCalls;
        return *hookAnswer;
    };
    const PaneContextMenu::Action rename{CommandID::rename, items({"notes.txt"}), std::nullopt, PaneSide::left};

    hookAnswer = true;
    choose(rename);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(cursorName(store->left()), "notes.txt");

    hookAnswer = false;
    choose(rename);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::pair{CommandID::rename, std::vector<std::string>{"notes.txt"}}));

    store->left().setFilter("zzz");  // the entry leaves the visible ones
    choose(rename);
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(ContextMenuTest, FailuresAreLoggedRefusalsAreNot) {
    registerMenuCommands({CommandID::quickLook});
    touch(dir("files") / "notes.txt");
    open(folder("files"), folder("files"));
    std::vector<platform::LogLine> lines;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        if (line.category == "contextmenu") lines.push_back(line);
    });

    auto menu = menus->build(items({"notes.txt"}), PaneSide::left);
    EXPECT_EQ(entriesOf(*menu)[6], "quickLook");  // an unknown command is titled by its id
    refresh(*menu);
    EXPECT_EQ(entriesOf(*menu)[6], "quickLook (aus)");

    choose({CommandID::quickLook, items({"notes.txt"}), std::nullopt, PaneSide::left});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, platform::LogLevel::error);
    EXPECT_EQ(lines[0].subsystem, "quintaris.zorvik.paneui");
    EXPECT_TRUE(lines[0].message.starts_with("Kommando gescheitert: "));

    refused = {CommandID::copy};
    choose({CommandID::copy, items({"notes.txt"}), std::nullopt, PaneSide::left});
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(runs.empty());
}

TEST_F(ContextMenuTest, FolderEntriesRevealAndCopyTheFolderItself) {
    openDefault();
    std::vector<std::pair<CommandID, FSPath>> copied;
    menus->folderPathCopy.copy = [&](const CommandID& form, const FSPath& path, std::function<void()> done) {
        copied.emplace_back(form, path);
        done();
    };
    const auto folderTarget = commands::ContextMenuTarget::folder();
    store->setActiveSide(PaneSide::right);
    choose({CommandID::revealInFinder, folderTarget, std::nullopt, PaneSide::left});
    EXPECT_EQ(store->activeSide(), PaneSide::left);
    EXPECT_EQ(opener->revealed, (std::vector<std::vector<FSPath>>{{folder("files")}}));
    choose({CommandID::copyName, folderTarget, std::nullopt, PaneSide::left});
    EXPECT_EQ(copied, (std::vector<std::pair<CommandID, FSPath>>{{CommandID::copyName, folder("files")}}));
    choose({CommandID::makeDirectory, folderTarget, std::nullopt, PaneSide::left});
    EXPECT_EQ(runs.back().first, CommandID::makeDirectory);
}

TEST_F(ContextMenuTest, OpenWithListsDesktopEntriesAndHandsTheChoiceOn) {
    // GLib reads the data folders once per process: the test runs in a process of its own, which
    // names them before GLib looks.
    zorvik::localfs::writetests::runInFreshProcess([&] {
        const auto share = temp.path() / "share";
        std::filesystem::create_directories(share / "applications");
        {
            std::ofstream entry(share / "applications" / "zorvik-test-viewer.desktop");
            entry << "[Desktop Entry]\nType=Application\nName=Testbetrachter\n"
                  << "Exec=sh -c 'printf \"%s\\\\n\" \"$@\" > " << (temp.path() / "args").string() << "' sh %f\n";
        }
        setenv("XDG_DATA_HOME", share.c_str(), 1);
        ASSERT_EQ(std::string(g_get_user_data_dir()), share.string()) << "GLib read the data folder before the test set it";

        openDefault();
        opener->offered = {"zorvik-test-viewer.desktop"};
        auto menu = menus->build(items({"notes.txt"}), PaneSide::left);
        QMenu* apps = submenu(*menu, "menu.openWith");
        ASSERT_NE(apps, nullptr);
        EXPECT_EQ(entriesOf(*apps), (std::vector<std::string>{"Testbetrachter", "-", "Andere…"}));
        EXPECT_EQ(apps->actions()[0]->objectName(), "zorv.pane.left.menu.openWith.app");
        EXPECT_EQ(apps->actions()[2]->objectName(), "zorv.pane.left.menu.openWith.other");

        apps->actions()[0]->trigger();
        ASSERT_TRUE(pumpUntil([&] { return !opener->openedWith.empty(); }));
        EXPECT_EQ(opener->openedWith[0],
                  (std::pair{store->left().path(item("notes.txt")), std::string("zorvik-test-viewer.desktop")}));
        // "Andere…" runs the open-with command, whose chooser asks the user.
        apps->actions()[2]->trigger();
        ASSERT_TRUE(pumpUntil([&] { return !runs.empty(); }));
        EXPECT_EQ(runs[0].first, CommandID::openWith);
    }, std::chrono::seconds(60));
}

// Pictures of both menus, for a person to look at.
TEST_F(ContextMenuTest, Screenshots) {
    bind("shift+F5", CommandID::copy);
    bind("shift+F6", CommandID::move);
    bind("shift+F8", CommandID::trash);
    bind("F7", CommandID::makeDirectory);
    bind("cmd+opt+c", CommandID::copyFullPath);
    openDefault();
    opener->offered = {"no-such-viewer.desktop"};
    menus->folderPathCopy.copy = [](const CommandID&, const FSPath&, std::function<void()> done) { done(); };
    store->left().setMarked({item("backup.zip").id});
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        auto rows = menus->build(items({"notes.txt"}), PaneSide::left);
        rows->popup(QPoint(0, 0));
        QApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(*rows, QStringLiteral("ContextMenu-rows") + look));
        rows->hide();
        auto folderMenu = menus->build(commands::ContextMenuTarget::folder(), PaneSide::left);
        folderMenu->popup(QPoint(0, 0));
        QApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(*folderMenu, QStringLiteral("ContextMenu-folder") + look));
        folderMenu->hide();
    }
    setDesktopPrefersDark(std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
