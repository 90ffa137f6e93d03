// The settings window, the key map editor and the former edition's import in the staged
// application under Xvfb, driven from the keyboard: a chord captured and saved, a start with the
// former edition's files, the quit's question about unsaved key map edits, the key map reset into
// the home's trash and the hidden-files setting across a restart.

#include "UITest/Support/RealApplicationFixture.h"
#include "UITest/Support/UITestDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace zorvik::uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsApplicationTest : public RealApplicationFixture {
protected:

    fs::path dataFolder() const { return volume->home / ".local" / "share"; }
    fs::path keymapFile() const { return dataFolder() / "Zorvik" / "keymap.json"; }
    fs::path defaultsFile() const { return volume->home / ".config" / "zorvik" / "defaults.json"; }
    fs::path trash() const { return dataFolder() / "Trash"; }

    // The text stored for a key in the defaults file, up to the next comma or brace; empty without it.
    std::string stored(const std::string& key) const {
        const std::string text = contentOf(defaultsFile());
        const auto at = text.find("\"" + key + "\"");
        if (at == std::string::npos) return {};
        const auto colon = text.find(':', at);
        const auto end = text.find_first_of(",}", colon);
        return text.substr(colon + 1, end - colon - 1);
    }

    // Presses the chord in `in` until a top-level window that was not there before comes up whose
    // title holds `title` (any title when empty), and gives it the keyboard.
    std::optional<Window> open(const Window& in, const std::string& chord, const std::string& title = {}) {
        std::optional<Window> shown;
        waitUntil(
            [&] {
                std::vector<unsigned long> before;
                for (const auto& window : display->windows()) before.push_back(window.id);
                display->focus(in);
                display->press(chord);
                return waitUntil(
                    [&] {
                        for (const auto& window : display->windows()) {
                            if (std::ranges::find(before, window.id) != before.end()) continue;
                            if (!title.empty() && window.title.find(title) == std::string::npos) continue;
                            shown = window;
                            return true;
                        }
                        return false;
                    },
                    within(5s));
            },
            within(30s));
        if (shown) display->focus(*shown);
        return shown;
    }

    bool isMapped(const Window& window) {
        return std::ranges::any_of(display->windows(), [&](const Window& shown) { return shown.id == window.id; });
    }

    // Ctrl+, in the main window, then the sidebar's arrow keys down to the page; waits until the
    // page is the stored one.
    std::optional<Window> openSettingsAt(RunningApp& app, const Window& window, int downs, const std::string& page) {
        auto settings = open(window, "ctrl+comma", "Einstellungen");
        EXPECT_TRUE(settings) << app.standardError();
        if (!settings) return std::nullopt;
        for (int i = 0; i < downs; ++i) display->press("Down");
        EXPECT_TRUE(waitUntil([&] { return stored("settingsPage").find(page) != std::string::npos; }, within(30s)))
            << stored("settingsPage");
        return settings;
    }

    // From the keyboard page, Tab and Space on "Belegung bearbeiten…": the key map editor.
    std::optional<Window> openEditor(RunningApp& app, const Window& settings) {
        display->press("Tab");
        auto editor = open(settings, "space", "Tastaturbelegung");
        EXPECT_TRUE(editor) << app.standardError();
        return editor;
    }

    // In the editor: the search finds the command, Return goes to the list and Return there
    // captures the next chord.
    void captureChord(const Window& editor, const std::string& search, const std::string& chord) {
        display->focus(editor);
        const auto before = display->picture(editor);
        display->type(search);
        // The list shows what the search found before Return takes it there.
        EXPECT_TRUE(display->waitForChange(editor, before, 100, within(30s)));
        // Return takes the keyboard to the list, Return there begins the capture; each is seen
        // on the window before the next key goes.
        for (int i = 0; i < 2; ++i) {
            const auto shown = display->picture(editor);
            display->press("Return");
            EXPECT_TRUE(display->waitForChange(editor, shown, 100, within(30s))) << i;
        }
        display->press(chord);
    }

    // F7's road through the chord in the main window: the name sheet, a name and Return.
    void makeFolderWith(RunningApp& app, const Window& window, const std::string& chord, const std::string& name) {
        std::optional<Window> sheet;
        sheet = open(window, chord, "Zorvik");
        ASSERT_TRUE(sheet) << app.standardError();
        display->type(name);
        display->press("Return");
        EXPECT_TRUE(waitUntil([&] { return fs::is_directory(volume->start() / name); }, within(30s))) << app.standardError();
    }
};

TEST_F(SettingsApplicationTest, AChordCapturedInTheEditorIsSavedAndMakesAFolder) {
    RunningApp app(*volume, *display);
    ASSERT_TRUE(app.started());
    const auto window = mainWindow(app);
    ASSERT_NE(window.id, 0u);
    const auto settings = openSettingsAt(app, window, 3, "keyboard");
    ASSERT_TRUE(settings);
    display->screenshot(*settings, "uitest-settings-keyboard");
    const auto editor = openEditor(app, *settings);
    ASSERT_TRUE(editor);

    captureChord(*editor, "Neuer Ordner", "ctrl+alt+j");
    display->screenshot(*editor, "uitest-keymap-editor-captured");
    display->press("ctrl+s");
    ASSERT_TRUE(waitUntil([&] { return contentOf(keymapFile()).find("\"cmd+opt+j\"") != std::string::npos; }, within(30s)))
        << contentOf(keymapFile()) << app.standardError();
    EXPECT_NE(contentOf(keymapFile()).find("makeDirectory"), std::string::npos) << contentOf(keymapFile());
    display->press("ctrl+w");
    EXPECT_TRUE(waitUntil([&] { return !isMapped(*editor); }, within(30s)));

    makeFolderWith(app, window, "ctrl+alt+j", "Per Akkord");
    quit(app, window);
}

TEST_F(SettingsApplicationTest, TheFormerEditionsFilesAreTakenOverAndAFailedPartIsReportedInASheet) {
    const auto former = dataFolder() / "Trevalund";
    fs::create_directories(former / "Grammatiken");
    std::ofstream(former / "keymap.json") << R"({"version":1,"bindings":{"cmd+opt+j":"makeDirectory"}})";
    // 4097 entries: one more than the import copies.
    for (int i = 0; i < 4097; ++i) std::ofstream(former / "Grammatiken" / ("g" + std::to_string(i) + ".json")) << "{}";
    RunningApp app(*volume, *display);
    ASSERT_TRUE(app.started());
    const auto window = display->waitForWindow(volume->start().string(), within(startLimit));
    ASSERT_TRUE(window) << app.standardError();

    EXPECT_TRUE(fs::exists(keymapFile()));
    EXPECT_FALSE(fs::exists(dataFolder() / "Zorvik" / "Grammatiken"));
    EXPECT_TRUE(waitUntil([&] { return stored("legacyImportReport").find("failed:limit") != std::string::npos; },
                          within(30s)))
        << contentOf(defaultsFile());
    // The notice: a sheet window over the main window, once the window is up.
    std::optional<Window> sheet;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& shown : display->windows())
                if (shown.id != window->id && shown.title == "Zorvik") sheet = shown;
            return sheet.has_value();
        },
        within(startLimit)))
        << app.standardError();
    display->screenshot(*sheet, "uitest-import-notice");
    display->focus(*sheet);
    display->press("Return");
    ASSERT_TRUE(waitUntil([&] { return !isMapped(*sheet); }, within(30s)));

    makeFolderWith(app, *window, "ctrl+alt+j", "Uebernommen");
    quit(app, *window);
}

TEST_F(SettingsApplicationTest, QuittingWithUnsavedKeymapEditsAsksAndDiscardsOnRequest) {
    RunningApp app(*volume, *display);
    ASSERT_TRUE(app.started());
    const auto window = mainWindow(app);
    ASSERT_NE(window.id, 0u);
    const auto settings = openSettingsAt(app, window, 3, "keyboard");
    ASSERT_TRUE(settings);
    const auto editor = openEditor(app, *settings);
    ASSERT_TRUE(editor);
    captureChord(*editor, "Neuer Ordner", "ctrl+alt+j");

    // Ctrl+Q asks in the editor; Escape answers "Abbrechen" and the application stays.
    auto alert = open(window, "ctrl+q");
    ASSERT_TRUE(alert) << app.standardError();
    display->screenshot(*alert, "uitest-keymap-quit-question");
    display->press("Escape");
    ASSERT_TRUE(waitUntil([&] { return !isMapped(*alert); }, within(30s)));
    EXPECT_FALSE(app.waitForExit(within(0ms)));

    // Asked again, "Verwerfen" (after "Sichern") lets the quit end the process, the file untouched.
    alert = open(window, "ctrl+q");
    ASSERT_TRUE(alert) << app.standardError();
    display->press("Tab");
    display->press("space");
    EXPECT_EQ(app.waitForExit(within(30s)), 0) << app.standardError();
    EXPECT_FALSE(fs::exists(keymapFile()));
    EXPECT_TRUE(isEmptyFolder(app.sentinel()));
}

TEST_F(SettingsApplicationTest, ResettingTheKeymapMovesItsFileIntoTheHomesTrash) {
    fs::create_directories(keymapFile().parent_path());
    std::ofstream(keymapFile()) << R"({"version":1,"bindings":{"cmd+opt+j":"makeDirectory"}})";
    RunningApp app(*volume, *display);
    ASSERT_TRUE(app.started());
    const auto window = mainWindow(app);
    ASSERT_NE(window.id, 0u);
    const auto settings = openSettingsAt(app, window, 3, "keyboard");
    ASSERT_TRUE(settings);
    // "Belegung bearbeiten…", "Datei öffnen…", "Zurücksetzen…".
    display->press("Tab");
    display->press("Tab");
    display->press("Tab");
    const auto alert = open(*settings, "space");
    ASSERT_TRUE(alert) << app.standardError();
    display->screenshot(*alert, "uitest-keymap-reset-question");
    // "Abbrechen" has the keyboard; Tab goes on to "Zurücksetzen".
    display->press("Tab");
    display->press("space");
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(keymapFile()); }, within(30s))) << app.standardError();
    EXPECT_TRUE(fs::exists(trash() / "files" / "keymap.json"));
    EXPECT_TRUE(fs::exists(trash() / "info" / "keymap.json.trashinfo"));
    display->screenshot(*settings, "uitest-settings-after-reset");
    quit(app, window);
    EXPECT_EQ(app.standardError().find("Zorvik UITest:"), std::string::npos) << app.standardError();
}

TEST_F(SettingsApplicationTest, ShowingHiddenFilesIsStoredListsThemAndOutlivesARestart) {
    std::ofstream(volume->start() / ".geheim") << "versteckt\n";
    {
        RunningApp app(*volume, *display);
        ASSERT_TRUE(app.started());
        const auto window = mainWindow(app);
        ASSERT_NE(window.id, 0u);
        auto settings = open(window, "ctrl+comma", "Einstellungen");
        ASSERT_TRUE(settings) << app.standardError();
        // "F-Tasten-Leiste anzeigen", then "Versteckte Dateien anzeigen".
        display->press("Tab");
        display->press("Tab");
        display->press("space");
        ASSERT_TRUE(waitUntil([&] { return stored("showsHiddenEntries").find("true") != std::string::npos; }, within(30s)))
            << contentOf(defaultsFile());
        display->screenshot(*settings, "uitest-settings-hidden-files");
        display->press("ctrl+w");
        ASSERT_TRUE(waitUntil([&] { return !isMapped(*settings); }, within(30s)));

        // Type-to-find reaches the hidden file and F8 moves it to the trash.
        display->focus(window);
        display->type(".geheim");
        display->screenshot(window, "uitest-hidden-file-found");
        ASSERT_TRUE(waitUntil(
            [&] {
                display->focus(window);
                display->press("F8");
                if (waitUntil([&] { return !fs::exists(volume->start() / ".geheim"); }, within(2s))) return true;
                display->press("Return");
                return waitUntil([&] { return !fs::exists(volume->start() / ".geheim"); }, within(2s));
            },
            within(30s)))
            << app.standardError();
        EXPECT_TRUE(fs::exists(trash() / "files" / ".geheim"));
        display->screenshot(window, "uitest-hidden-file-trashed");
        quit(app, window);
    }
    RunningApp again(*volume, *display);
    ASSERT_TRUE(again.started());
    const auto window = mainWindow(again);
    ASSERT_NE(window.id, 0u);
    auto settings = open(window, "ctrl+comma", "Einstellungen");
    ASSERT_TRUE(settings) << again.standardError();
    display->screenshot(*settings, "uitest-settings-hidden-files-after-restart");
    EXPECT_NE(stored("showsHiddenEntries").find("true"), std::string::npos);
    quit(again, window);
}

}  // namespace
}  // namespace zorvik::uitest
