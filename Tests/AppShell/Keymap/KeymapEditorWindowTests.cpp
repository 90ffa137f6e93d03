// The key map editor window over a real key map storage in a temporary folder, shown on the
// offscreen platform and driven with real key and mouse events: the list keys, the capture line,
// the foot, the alerts, closing and quitting with unsaved edits, and pictures in both looks.

#include "AppShell/Keymap/KeymapEditorWindowController.h"

#include "KeymapTesting.h"

#include "AppShell/Keymap/KeyCaptureField.h"
#include "AppShell/Keymap/KeymapEditorAlerts.h"
#include "AppShell/Keymap/KeymapEditorModel.h"
#include "AppShell/Keymap/KeymapEditorView.h"
#include "AppShell/Support/SheetTesting.h"
#include "Commands/CommandRegistry.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/SystemLook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::CommandID;
using commands::KeyChord;
namespace SystemLook = paneui::ZorvikTheme::SystemLook;
namespace fs = std::filesystem;

KeyChord chordOf(const char* text) { return *KeyChord::parse(text); }

// A held key as the system repeats it: a press flagged as an auto-repeat; true when taken.
bool sendHeld(QWidget* to, Qt::Key key, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text, true);
    QApplication::sendEvent(to, &event);
    return event.isAccepted();
}

// The colour a label paints its text in.
QColor textColour(const QLabel& label) { return label.palette().color(label.foregroundRole()); }

QPushButton* buttonNamed(QMessageBox& alert, const QString& text) {
    for (QAbstractButton* button : alert.buttons())
        if (button->text() == text) return qobject_cast<QPushButton*>(button);
    return nullptr;
}

QStringList buttonTexts(QMessageBox& alert) {
    QStringList out;
    for (QAbstractButton* button : alert.buttons()) out << button->text();
    return out;
}

class KeymapEditorWindowTest : public testing::KeymapStorageTest {
public:
    filekitcore::ManualMainQueue queue;
    int fileChanges = 0;
    std::unique_ptr<KeymapEditorWindowController> controller;

    void makeController() {
        controller = std::make_unique<KeymapEditorWindowController>(*storage, commands::CommandRegistry::standard(),
                                                                    [this] { ++fileChanges; }, queue);
    }
    void TearDown() override {
        controller.reset();
        queue.drain();
        KeyCaptureAftermath::stopAll();
        KeymapStorageTest::TearDown();
    }
    KeymapEditorModel& model() const { return controller->model(); }
    KeymapEditorView& view() const { return *controller->view(); }
    KeymapEditorList& list() const { return *view().list(); }

    void showWindow() {
        if (!controller) makeController();
        controller->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    }
    int rowOf(const CommandID& id) const {
        const auto& rows = model().rows();
        const auto it = std::ranges::find(rows, id, &KeymapEditorRow::id);
        return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
    }
    QRect rowRect(const CommandID& id) const { return list().visualRect(list().model()->index(rowOf(id), 0)); }
    void clickRowText(const CommandID& id) {
        list().scrollTo(list().model()->index(rowOf(id), 0));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, rowRect(id).topLeft() + QPoint(20, 10));
    }
    void clickRowButton(const CommandID& id, KeymapEditorView::RowButton which) {
        list().scrollTo(list().model()->index(rowOf(id), 0));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, view().rowButtonRect(rowOf(id), which).center());
    }
    // Types a chord where the keyboard is.
    static void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    QMessageBox* alert() const { return controller->alerts()->currentAlert(); }
    void answer(const char* button) {
        QMessageBox* shown = alert();
        ASSERT_NE(shown, nullptr);
        QPushButton* chosen = buttonNamed(*shown, QString::fromUtf8(button));
        ASSERT_NE(chosen, nullptr) << button;
        chosen->click();
    }
    // Binds Strg+Umschalt+J to Alles markieren through the capture line.
    void editOnce() {
        clickRowButton(CommandID::markAll, KeymapEditorView::RowButton::addKey);
        ASSERT_EQ(model().captureTarget(), CommandID::markAll);
        type(Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(model().draft().isDirty());
    }
};

// -- the view --------------------------------------------------------------------------------

TEST_F(KeymapEditorWindowTest, HeldReturnInTheListStartsOneCaptureAndTheFocusComesBackAfterTheChord) {
    showWindow();
    int captures = 0;
    auto watch = model().changes().subscribe([&](KeymapEditorModel::Field field) {
        if (field == KeymapEditorModel::Field::captureTarget && model().captureTarget()) ++captures;
    });
    list().setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(model().selection().has_value());
    const CommandID target = *model().selection();

    QTest::keyPress(&list(), Qt::Key_Return);
    ASSERT_EQ(model().captureTarget(), target);
    EXPECT_EQ(QApplication::focusWidget(), view().captureField());
    EXPECT_TRUE(view().captureLine()->isVisible());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(sendHeld(QApplication::focusWidget(), Qt::Key_Return, "\r"));
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(model().captureTarget(), target);

    type(Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model().draft().effective().command(chordOf("cmd+shift+j")), target);
    EXPECT_FALSE(model().draft().effective().command(chordOf("return")) == target);
    EXPECT_FALSE(model().captureTarget().has_value());
    EXPECT_FALSE(view().captureLine()->isVisible());
    queue.drain();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), &list());
    EXPECT_EQ(captures, 1);
}

// By keyboard alone: Space on a row starts the capture as Return does, the prompt says how to
// cancel it, and Tab reaches "Taste hinzufügen…", which Space presses.
TEST_F(KeymapEditorWindowTest, TheKeyboardAloneStartsACaptureWithSpaceAndReachesTaste_hinzufuegenByTab) {
    showWindow();
    list().setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(model().selection().has_value());
    const CommandID target = *model().selection();

    QTest::keyClick(&list(), Qt::Key_Space);
    ASSERT_EQ(model().captureTarget(), target);
    EXPECT_EQ(QApplication::focusWidget(), view().captureField());
    bool saysHowToCancel = false;
    for (const QLabel* label : view().captureLine()->findChildren<QLabel*>())
        saysHowToCancel = saysHowToCancel || label->text().contains(QStringLiteral("Esc bricht ab"));
    EXPECT_TRUE(saysHowToCancel);
    type(Qt::Key_Escape);
    EXPECT_FALSE(model().captureTarget().has_value());
    EXPECT_TRUE(controller->window()->isVisible()) << "the Escape that ends a capture leaves the window open";
    queue.drain();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), &list());

    QPushButton* addKey = view().addKeyButton();
    ASSERT_NE(addKey, nullptr);
    EXPECT_EQ(addKey->text(), QStringLiteral("Taste hinzufügen…"));
    EXPECT_TRUE(addKey->isEnabled());
    for (int i = 0; i < 6 && QApplication::focusWidget() != addKey; ++i) type(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), addKey);
    type(Qt::Key_Space);
    ASSERT_EQ(model().captureTarget(), target);
    type(Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model().draft().effective().command(chordOf("cmd+shift+j")), target);
    EXPECT_FALSE(model().captureTarget().has_value());

    // With an edit to lose, Escape keeps the window; a clean editor closes with it.
    queue.drain();
    QApplication::processEvents();
    type(Qt::Key_Escape);
    EXPECT_TRUE(controller->window()->isVisible());
}

TEST_F(KeymapEditorWindowTest, HeldDeleteOrBackspaceResetsOnce) {
    for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        write(canonical({{"cmd+shift+j", "markAll"}}));
        controller.reset();
        showWindow();
        clickRowText(CommandID::markAll);
        ASSERT_EQ(model().selection(), CommandID::markAll);
        ASSERT_TRUE(model().selectionChosenInList());
        int draftChanges = 0;
        auto watch = model().changes().subscribe([&](KeymapEditorModel::Field field) {
            if (field == KeymapEditorModel::Field::draft) ++draftChanges;
        });
        QTest::keyPress(&list(), key);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(sendHeld(&list(), key));
        QTest::keyRelease(&list(), key);
        EXPECT_EQ(draftChanges, 1) << key;
        EXPECT_TRUE(model().draft().isDefault(CommandID::markAll)) << key;
    }
}

TEST_F(KeymapEditorWindowTest, DeleteInTheSearchFieldEditsItsText) {
    write(canonical({{"cmd+shift+j", "markAll"}}));
    showWindow();
    clickRowText(CommandID::markAll);
    QLineEdit& search = *view().searchField();
    search.setFocus();
    QTest::keyClicks(&search, "Alles");
    QTest::keyClick(&search, Qt::Key_Backspace);
    QTest::keyClick(&search, Qt::Key_Home);
    QTest::keyClick(&search, Qt::Key_Delete);
    EXPECT_EQ(search.text(), QStringLiteral("lle"));
    EXPECT_EQ(model().query(), "lle");
    EXPECT_FALSE(model().draft().isDefault(CommandID::markAll));
}

TEST_F(KeymapEditorWindowTest, TypingInTheSearchFieldDuringACaptureEndsItAndFilters) {
    showWindow();
    clickRowButton(CommandID::markAll, KeymapEditorView::RowButton::addKey);
    ASSERT_TRUE(view().captureField()->isCapturing());
    const std::size_t all = model().rows().size();
    QTest::mouseClick(view().searchField(), Qt::LeftButton);
    QTest::keyClicks(view().searchField(), "Markierung");
    EXPECT_FALSE(model().captureTarget().has_value());
    EXPECT_FALSE(view().captureField()->isCapturing());
    EXPECT_EQ(model().query(), "Markierung");
    EXPECT_LT(model().rows().size(), all);
    EXPECT_EQ(list().model()->rowCount(), static_cast<int>(model().rows().size()));
    EXPECT_TRUE(model().draft().effective() == model().draft().base());
}

TEST_F(KeymapEditorWindowTest, FootButtonsFollowTheFileAndTheDraft) {
    struct Case {
        const char* name;
        std::optional<std::string> bytes;
        bool reset;
        bool save;
    } cases[] = {
        {"no file, clean", std::nullopt, false, false},
        {"valid file, clean", canonical({{"cmd+shift+j", "markAll"}}), true, false},
        {"file with a problem, clean", "{ not json", true, true},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(file, ec);
        if (c.bytes) write(*c.bytes);
        controller.reset();
        showWindow();
        EXPECT_EQ(view().resetButton()->isEnabled(), c.reset) << c.name;
        EXPECT_EQ(view().saveButton()->isEnabled(), c.save) << c.name;
    }
    editOnce();
    EXPECT_TRUE(view().saveButton()->isEnabled());
}

TEST_F(KeymapEditorWindowTest, AFocusRequestWhileCapturingLeavesTheKeyboardWithTheField) {
    showWindow();
    clickRowButton(CommandID::markAll, KeymapEditorView::RowButton::addKey);
    ASSERT_EQ(QApplication::focusWidget(), view().captureField());
    const auto requests = model().listFocusRequest();
    model().clickRow(CommandID::markNone, false);
    ASSERT_GT(model().listFocusRequest(), requests);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), view().captureField());
    EXPECT_TRUE(view().captureField()->isCapturing());
}

TEST_F(KeymapEditorWindowTest, TheMessageTakesTheColourOfItsTone) {
    write(canonical({{"cmd+shift+j", "markAll"}}));
    showWindow();
    EXPECT_FALSE(view().messageLabel()->isVisible());
    // Strg+C belongs to the menu: refused, as an error.
    clickRowButton(CommandID::markAll, KeymapEditorView::RowButton::addKey);
    type(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(model().message().has_value());
    EXPECT_EQ(model().message()->tone, KeymapEditorMessage::Tone::error);
    EXPECT_TRUE(view().messageLabel()->isVisible());
    EXPECT_EQ(textColour(*view().messageLabel()), SystemLook::color(paneui::ThemeRole::marked));
    // Moving the file to the Trash is told as information.
    view().resetButton()->click();
    ASSERT_TRUE(model().message().has_value());
    EXPECT_EQ(model().message()->tone, KeymapEditorMessage::Tone::info);
    EXPECT_EQ(view().messageLabel()->text().toStdString(), model().message()->text);
    EXPECT_EQ(textColour(*view().messageLabel()), SystemLook::color(paneui::ThemeRole::hidden));
}

TEST_F(KeymapEditorWindowTest, ChoosingTheCheckedCandidateStillCallsTheModel) {
    write(R"({"version":1,"bindings":{"cmd+k":"markAll","CMD+k":"markNone"}})");
    showWindow();
    const KeyChord k = chordOf("cmd+k");
    ASSERT_TRUE(model().openAmbiguities().contains(k));
    const CommandID owner = model().candidates().at(k).front();
    QWidget* editor = list().indexWidget(list().model()->index(rowOf(owner), 0));
    ASSERT_NE(editor, nullptr);
    auto* choice = editor->findChild<QToolButton*>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->text(), QStringLiteral("Befehl wählen…"));
    // The chord beside the menu reads in the warning colour; the row's other chords do not.
    for (QLabel* glyph : editor->findChildren<QLabel*>()) {
        const bool ambiguous = glyph->text() == QStringLiteral("Strg+K");
        EXPECT_EQ(textColour(*glyph) == SystemLook::color(paneui::ThemeRole::warning), ambiguous)
            << glyph->text().toStdString();
    }
    // A click pops the menu up.
    QTest::mouseClick(choice, Qt::LeftButton);
    auto* menu = choice->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    const auto before = model().draft().effective();
    items[0]->trigger();
    EXPECT_TRUE(model().chosen().contains(k));
    EXPECT_TRUE(model().openAmbiguities().empty());
    EXPECT_EQ(model().draft().effective(), before);
    // The row no longer offers the choice.
    QApplication::processEvents();
    EXPECT_EQ(list().indexWidget(list().model()->index(rowOf(owner), 0)), nullptr);
}

// -- the window ------------------------------------------------------------------------------

TEST_F(KeymapEditorWindowTest, TheWindowIsTheSettingsTopicWithItsTitleAndSize) {
    showWindow();
    KeymapEditorWindow& window = *controller->window();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tastaturbelegung"));
    EXPECT_EQ(window.helpTopic(), HelpTopic::settings);
    EXPECT_EQ(window.helpAnchor(), std::optional<std::string>("belegung-bearbeiten"));
    EXPECT_GE(window.minimumWidth(), 640);
    EXPECT_GE(window.minimumHeight(), 480);
    for (const char* name : {"zorv.keymapEditor.search", "zorv.keymapEditor.list"})
        EXPECT_NE(window.findChild<QWidget*>(QString::fromUtf8(name)), nullptr) << name;
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("zorv.keymapEditor.capture")), view().captureLine());
}

TEST_F(KeymapEditorWindowTest, ShowingAVisibleWindowReloadsNothing) {
    showWindow();
    editOnce();
    write(canonical({{"cmd+shift+k", "markNone"}}));
    controller->show();
    EXPECT_TRUE(model().draft().isDirty());
    EXPECT_EQ(model().draft().effective().command(chordOf("cmd+shift+j")), CommandID::markAll);
    EXPECT_FALSE(model().draft().effective().command(chordOf("cmd+shift+k")).has_value());
}

TEST_F(KeymapEditorWindowTest, ACleanCloseClosesAndReopeningShowsTheFileAsItIsNow) {
    showWindow();
    QPointer<KeymapEditorWindow> window(controller->window());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(alert(), nullptr);
    write(canonical({{"cmd+shift+k", "markNone"}}));
    showWindow();
    ASSERT_EQ(controller->window(), window.data());
    EXPECT_EQ(model().draft().effective().command(chordOf("cmd+shift+k")), CommandID::markNone);
    EXPECT_FALSE(model().draft().isDirty());
}

TEST_F(KeymapEditorWindowTest, CtrlWWithEditsAsksAndOnlyDiscardCloses) {
    showWindow();
    editOnce();
    KeymapEditorWindow& window = *controller->window();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->text(), QStringLiteral("Änderungen an der Tastaturbelegung sichern?"));
    answer("Abbrechen");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(model().draft().isDirty());

    // Closing while the question is up leaves both.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_NE(alert(), nullptr);
    window.close();
    EXPECT_TRUE(window.isVisible());
    ASSERT_NE(alert(), nullptr);
    answer("Verwerfen");
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(controller->hasUnsavedDraft());
    std::optional<bool> quit;
    controller->confirmLeavingForQuit([&](bool leave) { quit = leave; });
    EXPECT_EQ(quit, true);
    EXPECT_EQ(alert(), nullptr);
    // Shown again, the editor shows the file, not the discarded edits.
    showWindow();
    EXPECT_FALSE(model().draft().isDirty());
    EXPECT_FALSE(model().draft().effective().command(chordOf("cmd+shift+j")).has_value());
}

TEST_F(KeymapEditorWindowTest, AMinimisedEditorComesForwardAtQuitAndAFailingSaveKeepsIt) {
    // A link to nothing: the editor shows the preset and cannot write until the link is gone.
    fs::create_directories(file.parent_path());
    fs::create_symlink(root / "gone.json", file);
    showWindow();
    editOnce();
    KeymapEditorWindow& window = *controller->window();
    window.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMinimized(); }, 5000));
    ASSERT_TRUE(controller->hasUnsavedDraft());
    int answers = 0;
    std::optional<bool> quit;
    controller->confirmLeavingForQuit([&](bool leave) {
        ++answers;
        quit = leave;
    });
    EXPECT_FALSE(window.isMinimized());
    ASSERT_NE(alert(), nullptr);
    EXPECT_FALSE(quit.has_value());
    answer("Sichern");
    EXPECT_EQ(quit, false);
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(model().message().has_value());
    EXPECT_EQ(model().message()->tone, KeymapEditorMessage::Tone::error);
    EXPECT_TRUE(fs::is_symlink(file));
}

TEST_F(KeymapEditorWindowTest, CtrlSWritesOnlyAnEditedDraftOrAFileWithAProblem) {
    const std::string valid = canonical({{"cmd+shift+j", "markAll"}});
    write(valid);
    showWindow();
    type(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(read(), valid);
    EXPECT_EQ(fileChanges, 0);
    EXPECT_TRUE(trashed().empty());

    controller.reset();
    write("{ not json");
    showWindow();
    ASSERT_TRUE(model().problem().has_value());
    type(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(fileChanges, 1);
    EXPECT_FALSE(model().problem().has_value());
    EXPECT_EQ(trashed().size(), 1u);
    EXPECT_NE(read(), "{ not json");
    EXPECT_TRUE(storage->readSnapshot().valid() != nullptr);
}

TEST_F(KeymapEditorWindowTest, AlertsKeepTheirOrderAndAskOneAtATime) {
    struct Case {
        KeymapEditorQuestion question;
        QStringList buttons;
        std::vector<KeymapEditorAnswer> answers;
        const char* escape;
        const char* defaultButton;  // null: Return picks nothing
    } cases[] = {
        {KeymapEditorQuestion::unsavedChanges,
         {"Sichern", "Verwerfen", "Abbrechen"},
         {KeymapEditorAnswer::save, KeymapEditorAnswer::discard, KeymapEditorAnswer::cancel},
         "Abbrechen",
         "Sichern"},
        {KeymapEditorQuestion::changedExternally,
         {"Abbrechen", "Neu laden", "Trotzdem sichern"},
         {KeymapEditorAnswer::cancel, KeymapEditorAnswer::reload, KeymapEditorAnswer::saveAnyway},
         "Abbrechen",
         nullptr},
        {KeymapEditorQuestion::discardChangesToReset,
         {"Abbrechen", "Verwerfen"},
         {KeymapEditorAnswer::cancel, KeymapEditorAnswer::discard},
         "Abbrechen",
         nullptr},
    };
    showWindow();
    KeymapEditorAlerts& alerts = *controller->alerts();
    for (const auto& c : cases) {
        EXPECT_EQ(KeymapEditorAlerts::answers(c.question), c.answers);
        std::vector<KeymapEditorAnswer> replies;
        alerts.confirm(c.question, [&](KeymapEditorAnswer a) { replies.push_back(a); });
        QMessageBox* shown = alert();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
        EXPECT_EQ(buttonTexts(*shown), c.buttons);
        EXPECT_EQ(shown->escapeButton()->text(), QString::fromUtf8(c.escape));
        EXPECT_EQ(shown->defaultButton() ? shown->defaultButton()->text() : QString(),
                  c.defaultButton ? QString::fromUtf8(c.defaultButton) : QString());
        // A second question meanwhile is answered at once.
        std::optional<KeymapEditorAnswer> second;
        alerts.confirm(KeymapEditorQuestion::unsavedChanges, [&](KeymapEditorAnswer a) { second = a; });
        EXPECT_EQ(second, KeymapEditorAnswer::cancel);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        for (qsizetype i = 0; i < c.buttons.size(); ++i) {
            if (i > 0) {
                alerts.confirm(c.question, [&](KeymapEditorAnswer a) { replies.push_back(a); });
                ASSERT_NE(alert(), nullptr);
            }
            buttonNamed(*alert(), c.buttons[i])->click();
        }
        EXPECT_EQ(replies, c.answers);
        EXPECT_FALSE(alerts.isAsking());
        // Escape answers with the escape button.
        alerts.confirm(c.question, [&](KeymapEditorAnswer a) { replies.push_back(a); });
        ASSERT_NE(alert(), nullptr);
        QTest::keyClick(alert(), Qt::Key_Escape);
        EXPECT_EQ(replies.back(), KeymapEditorAnswer::cancel);
    }
}

// -- pictures --------------------------------------------------------------------------------

TEST_F(KeymapEditorWindowTest, Pictures) {
    // Strg+K named twice, Strg+C (the menu's) given to a command, and a command without keys.
    write(R"({"version":1,"bindings":{"cmd+k":"markAll","CMD+k":"markNone","cmd+c":"markByPattern"}})");
    testing::inBothLooks([&](const QString& look) {
        controller.reset();
        showWindow();
        controller->window()->resize(760, 620);
        view().searchField()->setText(QStringLiteral("mark"));
        // Strg+I moves from "Markierung umkehren" to "Alles markieren".
        clickRowButton(CommandID::markAll, KeymapEditorView::RowButton::addKey);
        ASSERT_EQ(model().captureTarget(), CommandID::markAll);
        type(Qt::Key_I, Qt::ControlModifier);
        ASSERT_EQ(model().draft().effective().command(chordOf("cmd+i")), CommandID::markAll);
        clickRowText(CommandID::markToggle);
        QApplication::processEvents();
        EXPECT_TRUE(paneui::testing::saveScreenshot(*controller->window(), "keymap-editor-list" + look));

        clickRowButton(CommandID::markNone, KeymapEditorView::RowButton::addKey);
        ASSERT_TRUE(view().captureLine()->isVisible());
        QApplication::processEvents();
        EXPECT_TRUE(paneui::testing::saveScreenshot(*controller->window(), "keymap-editor-capture" + look));
        model().endCapture();

        const std::pair<KeymapEditorQuestion, const char*> questions[] = {
            {KeymapEditorQuestion::unsavedChanges, "unsaved"},
            {KeymapEditorQuestion::changedExternally, "changed"},
            {KeymapEditorQuestion::discardChangesToReset, "reset"},
        };
        for (const auto& [question, name] : questions) {
            controller->alerts()->confirm(question, [](KeymapEditorAnswer) {});
            ASSERT_NE(alert(), nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(alert()));
            EXPECT_TRUE(paneui::testing::saveScreenshot(*alert(), QStringLiteral("keymap-editor-alert-") +
                                                                     QString::fromUtf8(name) + look));
            answer("Abbrechen");
        }
    });
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
