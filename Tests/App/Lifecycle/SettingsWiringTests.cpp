// The settings window, the key map editor and the former edition's import in the running
// application: what opens them, what their changes reach, the quit's question about unsaved key map
// edits and the import's notice.

#include "App/AppFixture.h"
#include "App/Lifecycle/AppDelegate.h"
#include "App/Lifecycle/AppLifecycle.h"
#include "App/Lifecycle/SettingsWiring.h"
#include "AppShell/Keymap/KeymapEditorAlerts.h"
#include "AppShell/Keymap/KeymapEditorModel.h"
#include "AppShell/Keymap/KeymapEditorRows.h"
#include "AppShell/Keymap/KeymapEditorWindowController.h"
#include "AppShell/Keymap/KeymapStorage.h"
#include "AppShell/Lifecycle/SingleInstance.h"
#include "AppShell/Lifecycle/TerminationCoordinator.h"
#include "AppShell/Menu/MenuBinding.h"
#include "AppShell/Palette/PaletteSettingsSource.h"
#include "AppShell/Presenter/SheetHost.h"
#include "AppShell/Presenter/SheetPresenter.h"
#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Settings/Import/LegacyImport.h"
#include "AppShell/Settings/Window/SettingsWindowController.h"
#include "AppShell/Settings/Window/SettingsWindowModel.h"
#include "AppShell/Toolbar/SymbolStripCell.h"
#include "AppShell/Toolbar/ToolbarCatalog.h"
#include "AppShell/Toolbar/SymbolStripView.h"
#include "AppShell/Windows/MainWindow.h"
#include "AppShell/Windows/TopicWindow.h"
#include "Commands/CommandServices.h"
#include "Commands/Keymap/KeyChord.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/AppSupportFolder.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Platform/UserDefaults.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::AppDelegate;
using zorvik::app::AppLifecycle;
using zorvik::appshell::SingleInstance;
using zorvik::commands::CommandID;
using zorvik::commands::KeyChord;

std::string contentOf(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records the alerts of the window's sheets and ends each at once, as its default button would.
class RecordingSheetHost final : public zorvik::appshell::SheetHost {
public:
    explicit RecordingSheetHost(QWidget* window) : window_(window) {}
    QWidget* window() const override { return window_; }
    void present(QDialog&, std::function<void()> ended) override { ended(); }
    void dismiss(QDialog&) override {}
    void presentAlert(QMessageBox& alert, std::function<void(int)> ended) override {
        alerts.push_back((alert.text() + QLatin1Char('\n') + alert.informativeText()).toStdString());
        QTimer::singleShot(0, [ended = std::move(ended)] { ended(QMessageBox::Ok); });
    }
    void restoreFocus() override {}

    std::vector<std::string> alerts;

private:
    QWidget* window_;
};

class SettingsWiringTest : public zorvik::apptests::AppFixture {
protected:
    SettingsWiringTest() : AppFixture("zorvik-settings", "settings-test") {}
    void SetUp() override {
        AppFixture::SetUp();
        dataHome = zorvik::filekitcore::AppSupportFolder::url(root / "data");
    }
    void TearDown() override {
        endApp(std::chrono::seconds(20));
        fs::remove_all(root);
    }

    // The application with its quit machinery; the window is not shown.
    void start() {
        auto decided = SingleInstance::decide({}, env);
        ASSERT_TRUE(std::holds_alternative<SingleInstance::Holder>(decided));
        lifecycle = std::make_unique<AppLifecycle>(std::move(std::get<SingleInstance::Holder>(decided)), queue, workers, env);
        delegate = std::make_unique<AppDelegate>(AppDelegate::Options{env, &queue, &workers, {}, false, {}});
        delegate->applicationDidFinishLaunching();
        lifecycle->launched(*delegate);
    }

    static bool eventually(const std::function<bool()>& condition) {
        return zorvik::apptests::eventsUntil(condition, std::chrono::seconds(20));
    }

    zorvik::app::SettingsWiring& windows() const { return delegate->settingsWindows(); }
    zorvik::appshell::SheetPresenter& presenter() const {
        return dynamic_cast<zorvik::appshell::SheetPresenter&>(*delegate->services()->presenter);
    }

    QAction* settingsItem() const {
        for (QAction* item : delegate->mainWindow()->menuBar()->findChildren<QAction*>())
            if (QString(item->text()).remove(QLatin1Char('&')).startsWith(QStringLiteral("Einstellungen"))) return item;
        return nullptr;
    }
    std::shared_ptr<zorvik::appshell::PaletteSettingsSource> paletteSettings() const {
        for (const auto& source : delegate->windowContent()->paletteHost().sources)
            if (auto settings = std::dynamic_pointer_cast<zorvik::appshell::PaletteSettingsSource>(source))
                return settings;
        return nullptr;
    }
    // Binds the chord to the command in the open editor, as a capture does.
    void editKeymap(const CommandID& id, std::string_view chord) {
        auto& model = windows().keymapEditor()->model();
        model.setCaptureTarget(id);
        model.captured(*KeyChord::parse(chord));
        ASSERT_TRUE(model.draft().isDirty());
    }
    QMessageBox* editorAlert() const { return windows().keymapEditor()->alerts()->currentAlert(); }
    static void click(QMessageBox& alert, const char* text) {
        for (QAbstractButton* button : alert.buttons())
            if (button->text() == QString::fromUtf8(text)) return button->click();
        ADD_FAILURE() << "no button " << text;
    }

    fs::path dataHome;
};

// The menu item, the toolbar's cell and the palette reach the one settings window; its key map
// button and a second request reach the one editor.
TEST_F(SettingsWiringTest, MenuToolbarAndPaletteOpenOneSettingsWindowAndTheEditorOnce) {
    start();
    EXPECT_FALSE(windows().settingsWindow());
    QAction* item = settingsItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    item->trigger();
    auto* controller = windows().settingsWindow();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Einstellungen"));
    controller->window()->close();
    EXPECT_FALSE(controller->window()->isVisible());

    auto* strip = delegate->mainWindow()->findChild<zorvik::appshell::SymbolStripView*>();
    ASSERT_TRUE(strip);
    auto* cell = strip->cell(zorvik::appshell::ToolbarItem::settings);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->pressForAccessibility());
    EXPECT_EQ(windows().settingsWindow(), controller);
    EXPECT_TRUE(controller->window()->isVisible());

    // The palette lists the pages without the updates page (there is no updater) and opens the
    // one chosen in the same window.
    const auto source = paletteSettings();
    ASSERT_TRUE(source);
    EXPECT_EQ(std::ranges::count(source->pages(), zorvik::appshell::SettingsPage::updates), 0);
    EXPECT_EQ(source->pages().size(), 6u);
    controller->window()->close();
    source->activate(zorvik::appshell::PaletteSettingsSource::pageID(zorvik::appshell::SettingsPage::keyboard),
                     zorvik::paneui::PaletteActivation::here);
    EXPECT_EQ(windows().settingsWindow(), controller);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->selectedPage(), zorvik::appshell::SettingsPage::keyboard);
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*controller->window(), "app-settings-keyboard"));

    controller->model().openKeymapEditor();
    auto* editor = windows().keymapEditor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->window()->isVisible());
    delegate->showKeymapEditor();
    EXPECT_EQ(windows().keymapEditor(), editor);
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*editor->window(), "app-keymap-editor"));
}

// The settings window opens centred over the main window the first time, then where the user
// put it.
TEST_F(SettingsWiringTest, TheSettingsWindowOpensCentredOverTheMainWindowThenWhereTheUserPutIt) {
    start();
    // Inside the offscreen screen (800 × 600).
    delegate->mainWindow()->setGeometry(20, 10, 770, 580);
    delegate->mainWindow()->show();
    ASSERT_TRUE(eventually([&] { return delegate->mainWindow()->isVisible(); }));
    QAction* item = settingsItem();
    ASSERT_TRUE(item);
    item->trigger();
    auto* controller = windows().settingsWindow();
    ASSERT_TRUE(controller);
    QWidget* window = controller->window();
    ASSERT_TRUE(window->isVisible());
    const QPoint offset = window->frameGeometry().center() - delegate->mainWindow()->frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << window->frameGeometry().x() << ", " << window->frameGeometry().y();

    window->move(60, 40);
    const QPoint put = window->pos();
    window->close();
    item->trigger();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), put);
}

// The function-key bar follows the setting, and the window's own toggle goes back into it; with
// the main window gone the settings window still opens and its changes reach nothing.
TEST_F(SettingsWiringTest, TheFunctionBarSettingAndTheWindowsToggleReachEachOther) {
    start();
    auto* settings = delegate->settings();
    auto* content = delegate->windowContent();
    ASSERT_TRUE(settings && content);
    ASSERT_FALSE(content->isFunctionBarHidden());
    settings->setFunctionBarVisible(false);
    EXPECT_TRUE(eventually([&] { return content->isFunctionBarHidden(); }));

    content->toggleFunctionBar();
    EXPECT_TRUE(eventually([&] { return settings->functionBarVisible(); }));
    EXPECT_FALSE(content->isFunctionBarHidden());

    delete delegate->mainWindow();
    ASSERT_FALSE(delegate->windowContent());
    delegate->showSettings();
    ASSERT_TRUE(windows().settingsWindow());
    EXPECT_TRUE(windows().settingsWindow()->window()->isVisible());
    settings->setFunctionBarVisible(false);
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_FALSE(settings->functionBarVisible());
}

// A key map saved in the editor is applied without a restart: the menu item shows the new chord.
TEST_F(SettingsWiringTest, ASavedKeymapChangesTheChordTheMenuShows) {
    start();
    delegate->showKeymapEditor();
    // A menu command that shows no chord yet (its keys are no Ctrl chords) and that the editor lists.
    const auto& rows = windows().keymapEditor()->model().rows();
    QAction* item = nullptr;
    for (QAction* candidate : delegate->mainWindow()->menuBar()->findChildren<QAction*>()) {
        auto* binding = zorvik::appshell::bindingOf(candidate);
        if (binding && !binding->shortcut &&
            std::ranges::find(rows, binding->id, &zorvik::appshell::KeymapEditorRow::id) != rows.end()) {
            item = candidate;
            break;
        }
    }
    ASSERT_TRUE(item);
    const CommandID id = zorvik::appshell::bindingOf(item)->id;
    const QString before = item->text();
    editKeymap(id, "cmd+opt+j");
    std::optional<bool> saved;
    windows().keymapEditor()->model().save([&](bool done) { saved = done; });
    ASSERT_TRUE(eventually([&] { return saved.has_value(); }));
    ASSERT_TRUE(*saved);
    EXPECT_NE(contentOf(dataHome / "keymap.json").find("cmd+opt+j"), std::string::npos);

    const auto chord = *KeyChord::parse("cmd+opt+j");
    EXPECT_TRUE(eventually([&] { return delegate->workspace()->keymap().command(chord) == id; }));
    auto* binding = zorvik::appshell::bindingOf(item);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->shortcut, chord);
    EXPECT_NE(item->text(), before);
}

// A broken key map file leaves the preset in force at start, and the keyboard page says why.
TEST_F(SettingsWiringTest, ABrokenKeymapFileLeavesThePresetAndShowsItsErrorOnTheKeyboardPage) {
    fs::create_directories(dataHome);
    std::ofstream(dataHome / "keymap.json") << "{\"version\":1,\"bindings\":";
    start();
    EXPECT_EQ(delegate->workspace()->keymap().command(*KeyChord::parse("F7")), CommandID::makeDirectory);
    ASSERT_TRUE(delegate->keymapStorage()->loadError());
    delegate->showSettings();
    auto* controller = windows().settingsWindow();
    ASSERT_TRUE(controller);
    controller->select(zorvik::appshell::SettingsPage::keyboard, true);
    ASSERT_TRUE(controller->model().keymapErrorText());
    EXPECT_FALSE(controller->model().keymapErrorText()->empty());
}

// The quit asks only while the editor holds unsaved edits; "Abbrechen" keeps the application,
// "Verwerfen" lets the quit run to its end and leaves the file as it was.
TEST_F(SettingsWiringTest, TheQuitAsksOnlyWithUnsavedKeymapEdits) {
    start();
    delegate->showKeymapEditor();
    editKeymap(CommandID::makeDirectory, "cmd+opt+j");
    auto* coordinator = lifecycle->coordinator();
    ASSERT_TRUE(coordinator);

    lifecycle->requestQuit();
    ASSERT_TRUE(eventually([&] { return editorAlert() != nullptr; }));
    click(*editorAlert(), "Abbrechen");
    ASSERT_TRUE(eventually([&] { return editorAlert() == nullptr; }));
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(coordinator->lastQuitSteps().empty()) << "the quit was refused";
    EXPECT_TRUE(windows().keymapEditorHasDraft());

    lifecycle->requestQuit();
    ASSERT_TRUE(eventually([&] { return editorAlert() != nullptr; }));
    click(*editorAlert(), "Verwerfen");
    ASSERT_TRUE(eventually([&] { return !coordinator->lastQuitSteps().empty(); }));
    EXPECT_EQ(coordinator->lastQuitSteps().back(), "total");
    EXPECT_FALSE(fs::exists(dataHome / "keymap.json"));
}

// Ctrl+Q while the editor already asks (here whether to close with unsaved edits): the quit is
// refused at once, the open question stays, and a later quit asks again.
TEST_F(SettingsWiringTest, AQuitWhileAnEditorQuestionIsOpenIsRefused) {
    start();
    delegate->showKeymapEditor();
    editKeymap(CommandID::makeDirectory, "cmd+opt+j");
    auto* editor = windows().keymapEditor();
    EXPECT_FALSE(editor->windowShouldClose());
    ASSERT_TRUE(eventually([&] { return editorAlert() != nullptr; }));
    QMessageBox* asking = editorAlert();

    lifecycle->requestQuit();
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(lifecycle->coordinator()->lastQuitSteps().empty());
    EXPECT_EQ(editorAlert(), asking);
    click(*asking, "Abbrechen");
    ASSERT_TRUE(eventually([&] { return editorAlert() == nullptr; }));

    lifecycle->requestQuit();
    ASSERT_TRUE(eventually([&] { return editorAlert() != nullptr; }));
    click(*editorAlert(), "Verwerfen");
    EXPECT_TRUE(eventually([&] { return !lifecycle->coordinator()->lastQuitSteps().empty(); }));
}

TEST_F(SettingsWiringTest, WithoutUnsavedEditsTheQuitDoesNotAsk) {
    start();
    delegate->showKeymapEditor();
    ASSERT_FALSE(windows().keymapEditorHasDraft());
    lifecycle->requestQuit();
    ASSERT_TRUE(eventually([&] { return !lifecycle->coordinator()->lastQuitSteps().empty(); }));
    EXPECT_EQ(lifecycle->coordinator()->lastQuitSteps().back(), "total");
    EXPECT_EQ(editorAlert(), nullptr);
}

// A former grammar tree over the limit: the key map comes over, the grammars do not, the report is
// stored, and the notice reaches the window's sheets once; a later start imports nothing again.
TEST_F(SettingsWiringTest, TheImportsNoticeReachesThePresenterOnce) {
    const auto former = zorvik::filekitcore::AppSupportFolder::legacyURL(root / "data");
    fs::create_directories(former / "Grammatiken");
    std::ofstream(former / "keymap.json") << R"({"version":1,"bindings":{"cmd+opt+j":"makeDirectory"}})";
    for (int i = 0; i < 4097; ++i) std::ofstream(former / "Grammatiken" / ("g" + std::to_string(i) + ".json")) << "{}";
    start();
    ASSERT_TRUE(windows().importNotice());
    auto host = std::make_shared<RecordingSheetHost>(delegate->mainWindow());
    presenter().host = host;
    ASSERT_TRUE(eventually([&] { return !host->alerts.empty(); }));
    EXPECT_NE(host->alerts.front().find("eigene Grammatiken"), std::string::npos) << host->alerts.front();
    EXPECT_TRUE(fs::exists(dataHome / "keymap.json"));
    EXPECT_FALSE(fs::exists(dataHome / "Grammatiken"));
    EXPECT_EQ(delegate->workspace()->keymap().command(*KeyChord::parse("cmd+opt+j")), CommandID::makeDirectory);
    const auto report = delegate->defaults()->dictionary(zorvik::appshell::LegacyImport::reportKey);
    ASSERT_TRUE(report);
    EXPECT_EQ(std::get<std::string>(report->at("grammars").storage), "failed:limit");
    // Asked again, the notice is not shown a second time.
    bool again = false;
    windows().showNoticeOnce([&](const auto&, std::function<void()> shown) { again = true; shown(); }, {});
    EXPECT_FALSE(again);
    EXPECT_TRUE(eventually([&] { return !presenter().holdsSlot(); }));
    EXPECT_EQ(host->alerts.size(), 1u);

    lifecycle.reset();
    zorvik::apptests::endApplication(delegate);
    start();
    EXPECT_FALSE(windows().importNotice());
}

}  // namespace ZORVIK_UNITY_ID
