// Highlighting in the running application: the main window's highlighters over the shipped
// grammars and the user's grammar folder, the gate that follows an undo, the grammar licences,
// and no highlight thread left once the application is gone.

#include "App/AppTestDesktop.h"
#include "App/Lifecycle/AppDelegate.h"
#include "AppShell/About/LicensesWindowController.h"
#include "AppShell/Help/AuxiliaryWindows.h"
#include "AppShell/Windows/TopicWindow.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "Highlighting/Service/HighlightFeed.h"
#include "Highlighting/Service/HighlightPrinting.h"
#include "Highlighting/Service/HighlightThreadExecutor.h"
#include "Highlighting/Service/SyntaxHighlighting.h"
#include "Highlighting/UserGrammars/UserGrammarGate.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zorvik::highlighting;
using zorvik::app::AppDelegate;
using zorvik::commands::PaneSide;

namespace ZORVIK_UNITY_ID {

using Events = std::vector<HighlightEvent>;
using enum SyntaxRole;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t threadsNamed(const std::string& name) {
    std::size_t count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string shown;
        std::getline(comm, shown);
        if (shown == name) ++count;
    }
    ::closedir(tasks);
    return count;
}

// The UTF-16 offset of the first `piece` in `text` (both UTF-8).
std::int64_t utf16Offset(const std::string& text, const std::string& piece) {
    const std::size_t at = text.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(at)).size();
}

std::vector<RoleRun> runsOf(const Events& events) {
    std::vector<RoleRun> runs;
    for (const auto& event : events)
        if (const auto* block = std::get_if<HighlightEvent::Block>(&event.value))
            runs.insert(runs.end(), block->runs.begin(), block->runs.end());
    return runs;
}

bool covers(const std::vector<RoleRun>& runs, std::int64_t location, std::int64_t length, SyntaxRole role) {
    for (const RoleRun& run : runs)
        if (run.role == role && run.location <= location && location + length <= run.location + run.length) return true;
    return false;
}

// A user grammar for files ending in ".zvtest": the word "zv" is a keyword.
constexpr const char* zvtestGrammar = R"json({
  "scopeName": "source.zvtest", "fileTypes": ["zvtest"],
  "patterns": [{"match": "\\bzv\\b", "name": "keyword.control.zvtest"}]
})json";

// A grammar with a pattern longer than a grammar may hold.
std::string oversizedPatternGrammar() {
    return R"({"scopeName": "source.zvtest", "fileTypes": ["zvtest"], "patterns": [{"match": ")" +
           std::string(70000, 'z') + R"("}]})";
}

class WindowHighlightingTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-hilite-XXXXXX";
        root = ::mkdtemp(pattern);
        home = root / "home";
        fs::create_directories(home);
        grammarFolder = root / "data" / "Zorvik" / "Grammatiken";
        env = zorvik::apptests::homeEnvironment(root, home);
    }
    void TearDown() override {
        if (delegate) zorvik::apptests::settleResolutions(*delegate, std::chrono::seconds(10));
        zorvik::apptests::endApplication(delegate);
        fs::remove_all(root);
    }

    void start() {
        delegate = std::make_unique<AppDelegate>(AppDelegate::Options{env, &queue, &workers, {}, false, {}});
        delegate->applicationDidFinishLaunching();
        ASSERT_NE(delegate->windowContent(), nullptr);
    }

    zorvik::paneui::DualPaneViewController& window() const { return *delegate->windowContent(); }

    // What a view receives for the request: the events through a feed on the main queue.
    Events highlight(SyntaxHighlighting& highlighter, const std::string& text, const std::string& fileName) {
        Events events;
        bool ended = false;
        HighlightFeed feed(highlighter.highlight(HighlightRequest(text, static_cast<std::int64_t>(text.size()), fileName)),
                           queue, [&](const HighlightEvent& event) { events.push_back(event); }, [&] { ended = true; });
        EXPECT_TRUE(zorvik::apptests::eventsUntil([&] { return ended; }, std::chrono::seconds(30)));
        return events;
    }

    Events highlightLeft(const std::string& text, const std::string& fileName) {
        return highlight(*window().previewHighlighter(PaneSide::left), text, fileName);
    }

    fs::path root, home, grammarFolder;
    zorvik::platform::EnvLookup env;
    zorvik::paneui::QtMainQueue queue;
    zorvik::filekitcore::WorkerPool workers{"hilite-test", 4};
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(WindowHighlightingTest, ThePreviewHighlighterColoursACppFileAtItsUTF16Offsets) {
    // Characters outside ASCII and the basic plane before the tokens: offsets count UTF-16 units.
    const std::string source = "// Größe 😀 der Ausgabe\nint main() { return \"Zorvik\"[0] + 42; }\n";
    writeFile(home / "probe.cpp", source);
    start();
    const std::string text = contentOf(home / "probe.cpp");
    const Events events = highlightLeft(text, "probe.cpp");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), HighlightEvent::finished());
    const auto runs = runsOf(events);
    EXPECT_TRUE(covers(runs, 0, utf16Offset(text, "\n"), comment)) << testing::PrintToString(runs);
    EXPECT_TRUE(covers(runs, utf16Offset(text, "return"), 6, keyword)) << testing::PrintToString(runs);
    EXPECT_TRUE(covers(runs, utf16Offset(text, "\"Zorvik\""), 8, string)) << testing::PrintToString(runs);
    EXPECT_TRUE(covers(runs, utf16Offset(text, "42"), 2, number)) << testing::PrintToString(runs);

    // Each pane's editor has a highlighter of its own, over the same grammars.
    auto& leftEditor = window().pane(PaneSide::left).editorHighlighter();
    auto& rightEditor = window().pane(PaneSide::right).editorHighlighter();
    ASSERT_TRUE(leftEditor && rightEditor);
    EXPECT_NE(leftEditor, rightEditor);
    EXPECT_NE(leftEditor, window().previewHighlighter(PaneSide::left));
    EXPECT_NE(window().previewHighlighter(PaneSide::left), window().previewHighlighter(PaneSide::right));
    EXPECT_EQ(highlight(*rightEditor, text, "probe.cpp"), events);
}

TEST_F(WindowHighlightingTest, AUserGrammarColoursItsFilesExceptWhileAnUndoIsInFlight) {
    writeFile(grammarFolder / "zvtest.tmLanguage.json", zvtestGrammar);
    start();
    const Events coloured{HighlightEvent::block({{0, 2, keyword}, {5, 2, keyword}}), HighlightEvent::finished()};
    EXPECT_EQ(highlightLeft("zv x zv", "probe.zvtest"), coloured);

    // The store announces an undo as it begins and as it settles.
    auto& workspace = *delegate->workspace();
    workspace.undoInFlight = true;
    workspace.onUndoInFlightChange(true);
    EXPECT_FALSE(window().grammarGate().isOpen());
    EXPECT_EQ(highlightLeft("zv x zv", "probe.zvtest"), Events{HighlightEvent::skipped(HighlightSkip::noGrammar())});
    workspace.undoInFlight = false;
    workspace.onUndoInFlightChange(false);
    EXPECT_TRUE(window().grammarGate().isOpen());
    EXPECT_EQ(highlightLeft("zv x zv", "probe.zvtest"), coloured);
}

// A grammar folder that is a file, or holds only grammars that cannot be used: the shipped
// grammars go on, and the user's files get no grammar or the blamed file.
TEST_F(WindowHighlightingTest, ABrokenUserGrammarFolderLeavesTheShippedGrammarsWorking) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> lay;
        HighlightSkip zvtest;
    };
    const std::vector<Case> cases{
        {"missing", [](const fs::path&) {}, HighlightSkip::noGrammar()},
        {"file", [](const fs::path& folder) { writeFile(folder, "kein Ordner"); }, HighlightSkip::noGrammar()},
        {"broken",
         [](const fs::path& folder) {
             writeFile(folder / "kaputt.tmLanguage.json", "{ nicht json");
             writeFile(folder / "zvtest.tmLanguage.json", oversizedPatternGrammar());
         },
         HighlightSkip::grammarError("zvtest.tmLanguage.json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "data");
        c.lay(grammarFolder);
        start();
        const Events cpp = highlightLeft("int x = 1;\n", "probe.cpp");
        ASSERT_FALSE(cpp.empty());
        EXPECT_EQ(cpp.back(), HighlightEvent::finished());
        EXPECT_EQ(highlightLeft("zv", "probe.zvtest"), Events{HighlightEvent::skipped(c.zvtest)});
        zorvik::apptests::settleResolutions(*delegate, std::chrono::seconds(10));
        zorvik::apptests::endApplication(delegate);
    }
}

TEST_F(WindowHighlightingTest, TheLicenceWindowListsTheHighlightingComponents) {
    start();
    auto* auxiliary = delegate->auxiliaryWindows();
    ASSERT_NE(auxiliary, nullptr);
    auxiliary->showLicenses();
    auto* licences = auxiliary->licenses();
    ASSERT_NE(licences, nullptr);
    for (const char* title : {"Oniguruma", "Expat", "TextMate-Grammatiken"}) {
        const auto& sections = licences->sections();
        const auto found = std::ranges::find(sections, std::string(title), &zorvik::appshell::LicenseSection::title);
        ASSERT_NE(found, sections.end()) << title;
        EXPECT_FALSE(found->text.empty()) << title;
    }
    QWidget* shown = licences->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    auto* scroll = shown->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // One picture per section, its heading at the top: "licenses-grammars" is Oniguruma's.
    const std::vector<std::pair<QString, QString>> pictures{{QStringLiteral("Oniguruma"), QStringLiteral("licenses-grammars")},
                                                           {QStringLiteral("Expat"), QStringLiteral("licenses-grammars-expat")},
                                                           {QStringLiteral("TextMate-Grammatiken"),
                                                            QStringLiteral("licenses-grammars-textmate")}};
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        zorvik::paneui::setDesktopPrefersDark(dark);
        QApplication::setPalette(zorvik::paneui::ZorvikTheme::SystemLook::paletteFor(dark, saved));
        QCoreApplication::processEvents();
        for (const auto& [title, name] : pictures) {
            QLabel* heading = nullptr;
            for (auto* label : shown->findChildren<QLabel*>())
                if (label->text() == title) heading = label;
            ASSERT_NE(heading, nullptr) << title.toStdString();
            scroll->verticalScrollBar()->setValue(heading->y() - 8);
            EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*shown, name + (dark ? "-dark" : "-light")));
        }
    }
    zorvik::paneui::setDesktopPrefersDark(std::nullopt);
    QApplication::setPalette(saved);
    shown->close();
}

TEST_F(WindowHighlightingTest, NoHighlightThreadOutlivesTheApplication) {
    start();
    std::string many;
    for (int i = 0; i < 200; ++i) many += "int x" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    EXPECT_FALSE(highlightLeft(many, "probe.cpp").empty());
    EXPECT_GE(threadsNamed("zorvik.hilite"), 1u);
    // A request still running while the window goes.
    auto running = window().previewHighlighter(PaneSide::right)->highlight(
        HighlightRequest(many + many + many, static_cast<std::int64_t>(3 * many.size()), "probe.cpp"));
    zorvik::apptests::settleResolutions(*delegate, std::chrono::seconds(10));
    zorvik::apptests::endApplication(delegate);
    // The delegate waited for every highlight thread to end, also one still building the grammar's
    // rules for the request; what the kernel still lists of a detached thread that returned goes
    // within moments.
    ASSERT_EQ(zorvik::highlighting::HighlightThreadExecutor::liveThreads(), 0u);
    // The request still held has ended: finished with its last line coloured, or stopped
    // without an ending.
    Events got;
    for (auto next = running.next({}); next && next->has_value(); next = running.next({})) got.push_back(**next);
    if (!got.empty() && got.back() == HighlightEvent::finished()) {
        const std::string all = many + many + many;
        EXPECT_TRUE(covers(runsOf(got), static_cast<std::int64_t>(all.rfind("int x199")), 3, keyword));
    }
    EXPECT_TRUE(zorvik::apptests::eventsUntil(
        [] { return threadsNamed("zorvik.hilite") == 0 && threadsNamed("zorvik.hlwatch") == 0; },
        std::chrono::seconds(10)));
}

}  // namespace ZORVIK_UNITY_ID
