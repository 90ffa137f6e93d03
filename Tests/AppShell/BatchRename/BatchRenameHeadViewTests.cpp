#include "AppShell/BatchRename/BatchRenameHeadView.h"
#include "AppShell/BatchRename/PatternLegendPopover.h"
#include "AppShell/BatchRename/PresetSaveSheet.h"
#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Support/SheetTesting.h"
#include "AppShell/Theme/HeadCard.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/BatchRename/BatchRenameStore.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "Platform/UserDefaults.h"
#include "Search/MatchDeadline.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>

namespace ZORVIK_UNITY_ID {

using namespace zorvik;
using appshell::BatchRenameHeadView;
using appshell::HelpTopic;
using batchrename::CaseMode;
using batchrename::RenameRule;
using commands::BatchRenameStore;
using Field = BatchRenameHeadView::Field;

// A head over a real store: three files in "Bilder", marked in the left pane, presets in
// in-memory settings, the head shown in a window of its own.
class BatchRenameHead : public testsupport::WorkspaceFixture {
protected:
    filekitcore::ManualClock previewClock;
    platform::UserDefaults defaults = platform::UserDefaults::inMemory();
    appshell::AppSettings settings{defaults};
    std::shared_ptr<search::PendingMatches> pending = std::make_shared<search::PendingMatches>(4);
    std::shared_ptr<BatchRenameStore> rename;
    std::unique_ptr<QWidget> window;
    BatchRenameHeadView* head = nullptr;
    int closes = 0;
    std::vector<std::pair<HelpTopic, std::optional<std::string>>> helps;
    int ruleChanges = 0;
    filekitcore::Subscription ruleWatch;

    std::string folderName = "Bilder";

    void SetUp() override {
        for (const char* name : {"Urlaub.jpg", "Strand.jpg", "Notizen.txt"}) touch(dir(folderName) / name);
        jobQueue = fileops::FileOperationQueue::make({});
        build(folder(folderName), folder("right"));
        std::unordered_set<filekitcore::FileID> ids;
        for (const auto& e : store->left().pane().entries) ids.insert(e.id);
        store->left().setMarked(std::move(ids));

        BatchRenameStore::Config config;
        config.workspace = store;
        config.fileSystem = local;
        config.presets = &settings;
        config.previewClock = &previewClock;
        config.previewPending = pending;
        rename = BatchRenameStore::make(std::move(config));
        bool opened = false;
        rename->open([&] { opened = true; });
        ASSERT_TRUE(pump([&] { return opened; }));
        ruleWatch = rename->observe([this](BatchRenameStore::Change change) {
            if (change == BatchRenameStore::Change::rule) ++ruleChanges;
        });

        window = std::make_unique<QWidget>();
        paneui::testing::fillWithChromeBackground(*window);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        head = new BatchRenameHeadView(
            rename, [this] { ++closes; },
            [this](HelpTopic topic, std::optional<std::string> anchor) { helps.emplace_back(topic, std::move(anchor)); });
        column->addWidget(head);
        column->addStretch(1);
        window->resize(900, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top != window.get() && window && window->isAncestorOf(top)) top->close();
        }
        ruleWatch.cancel();
        window.reset();
        if (store && jobQueue) {
            for (const auto& job : store->jobs().jobs()) jobQueue->awaitCompletion(job.id);
        }
        settleUI();
        rename.reset();
    }

    bool pump(const std::function<bool()>& done, int rounds = 2000) {
        for (int i = 0; i < rounds; ++i) {
            queue.drain();
            QCoreApplication::processEvents();
            if (done()) return true;
            queue.waitForWork(std::chrono::milliseconds(5));
        }
        return done();
    }
    void settleUI() {
        for (int quiet = 0; quiet < 3;) {
            const bool worked = queue.drain() > 0;
            QCoreApplication::processEvents();
            quiet = worked ? 0 : quiet + 1;
        }
    }
    void settlePreview() {
        bool done = false;
        rename->awaitPreviewSettled([&] { done = true; });
        ASSERT_TRUE(pump([&] { return done; }));
        settleUI();
    }
    void edit(const std::function<void(RenameRule&)>& change) {
        RenameRule rule = rename->rule();
        change(rule);
        rename->setRule(std::move(rule));
        settlePreview();
    }
    QToolButton* quick(std::string_view token) {
        for (QToolButton* button : head->placeholderButtons())
            if (button->text().toStdString() == token) return button;
        ADD_FAILURE() << token;
        return head->placeholderButtons().front();
    }
    void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton);
        settleUI();
    }
    void focus(QLineEdit* field) {
        QTest::mouseClick(field, Qt::LeftButton);
        settleUI();
        ASSERT_TRUE(field->hasFocus());
    }
    void key(QWidget* target, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(target, k, modifiers);
        settleUI();
    }
    std::vector<std::string> menuTitles(QMenu* menu) {
        std::vector<std::string> titles;
        for (QAction* action : menu->actions())
            titles.push_back(action->isSeparator() ? "—" : action->text().toStdString());
        return titles;
    }
    QAction* menuItem(QMenu* menu, const QString& title) {
        for (QAction* action : menu->actions())
            if (action->text() == title) return action;
        return nullptr;
    }
    QMenu* deleteMenu() { return menuItem(head->presetMenu(), "Löschen")->menu(); }
    // Opens the save sheet through the menu, types `name` and returns the sheet.
    appshell::PresetSaveSheet* saveSheetWith(const QString& name) {
        head->refreshPresetMenu();
        menuItem(head->presetMenu(), "Speichern unter…")->trigger();
        settleUI();
        appshell::PresetSaveSheet* sheet = head->saveSheet();
        if (!sheet) return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        EXPECT_TRUE(sheet->nameField()->text().isEmpty());
        QTest::keyClicks(sheet->nameField(), name);
        settleUI();
        return sheet;
    }
    std::vector<std::string> presetNames() {
        std::vector<std::string> names;
        for (const auto& preset : settings.renamePresets()) names.push_back(preset.name);
        return names;
    }
};

TEST_F(BatchRenameHead, DefaultRuleIsShownWithItsTextsAndTooltips) {
    settlePreview();
    EXPECT_EQ(head->patternField(Field::name)->text(), "[N]");
    EXPECT_EQ(head->patternField(Field::ext)->text(), "[E]");
    for (QLineEdit* counter : {head->counterStartField(), head->counterStepField(), head->counterDigitsField()}) {
        EXPECT_EQ(counter->text(), "1");
        EXPECT_EQ(counter->width(), BatchRenameHeadView::counterWidth);
    }
    EXPECT_TRUE(head->searchField()->text().isEmpty());
    EXPECT_TRUE(head->replaceField()->text().isEmpty());
    EXPECT_FALSE(head->regexBox()->isChecked());
    EXPECT_FALSE(head->includesExtensionBox()->isChecked());
    EXPECT_TRUE(head->ignoreCaseBox()->isChecked());
    EXPECT_EQ(head->caseMenu()->currentText(), "unverändert");
    std::vector<std::string> modes;
    for (int i = 0; i < head->caseMenu()->count(); ++i) modes.push_back(head->caseMenu()->itemText(i).toStdString());
    EXPECT_EQ(modes, (std::vector<std::string>{"unverändert", "klein", "GROSS", "Erster Buchstabe groß", "Jedes Wort groß"}));
    std::vector<std::string> tokens;
    for (QToolButton* button : head->placeholderButtons()) tokens.push_back(button->text().toStdString());
    EXPECT_EQ(tokens, (std::vector<std::string>{"[N]", "[E]", "[C]", "[d]", "[P]"}));
    EXPECT_FALSE(head->startButton()->isEnabled());  // the default rule renames nothing
    EXPECT_TRUE(head->startButton()->isDefault());
    EXPECT_FALSE(head->errorLine()->isVisible());
    EXPECT_FALSE(head->hintLine()->isVisible());
    EXPECT_EQ(head->legendButton()->accessibleName(), "Platzhalter-Legende");
    EXPECT_FALSE(head->legendButton()->icon().isNull());
    EXPECT_GE(head->height(), BatchRenameHeadView::minimumHeight);
    EXPECT_GE(head->fittingHeight(900), BatchRenameHeadView::minimumHeight);

    const std::vector<std::pair<QWidget*, QString>> tips{
        {head->patternField(Field::name), "Muster für den Namen ohne Erweiterung"},
        {head->patternField(Field::ext), "Muster für die Erweiterung ohne Punkt"},
        {head->legendButton(), "Platzhalter-Legende anzeigen"},
        {head->placeholderButtons().front(), "Platzhalter an der Schreibmarke einfügen"},
        {head->counterStepField(), "Um wie viel der Zähler je Zeile steigt"},
        {head->searchField(), "Text, der im Namen gesucht wird"},
        {head->ignoreCaseBox(), "Beim Suchen nicht zwischen groß und klein unterscheiden"},
        {head->caseMenu(), "Schreibweise des fertigen Namens"},
        {head->startButton(), "Umbenennen starten und das Fenster schließen"},
        {head->recheckButton(), "Vorschau und Konflikte neu berechnen"},
        {head->resetButton(), "Alle Felder auf die Vorgabe zurücksetzen"},
        {head->presetsButton(), "Benannte Muster laden, sichern und löschen"},
    };
    for (const auto& [widget, tip] : tips) EXPECT_EQ(widget->toolTip(), appshell::zorvikHelpText(tip));
    appshell::TooltipSwitch::shared().setEnabled(false);
    for (const auto& [widget, tip] : tips) EXPECT_TRUE(widget->toolTip().isEmpty()) << tip.toStdString();
    appshell::TooltipSwitch::shared().setEnabled(true);
    EXPECT_EQ(head->startButton()->toolTip(), appshell::zorvikHelpText("Umbenennen starten und das Fenster schließen"));

    // The cards lie side by side, 8 apart and 8 from the edges, with the buttons below them.
    const QWidget* muster = head->patternField(Field::name)->parentWidget();
    while (!qobject_cast<const appshell::HeadCard*>(muster)) muster = muster->parentWidget();
    const QWidget* suchen = head->searchField()->parentWidget();
    while (!qobject_cast<const appshell::HeadCard*>(suchen)) suchen = suchen->parentWidget();
    const QRect left = static_cast<const appshell::HeadCard*>(muster)->cardRect().translated(muster->mapTo(head, QPoint()));
    const QRect right = static_cast<const appshell::HeadCard*>(suchen)->cardRect().translated(suchen->mapTo(head, QPoint()));
    EXPECT_EQ(left.left(), 8);
    EXPECT_EQ(left.top(), 8);
    EXPECT_EQ(right.left() - left.right() - 1, 8);
    EXPECT_EQ(head->width() - right.right() - 1, 8);
    EXPECT_LE(std::abs(left.width() - right.width()), 1);
    EXPECT_GT(head->startButton()->mapTo(head, QPoint()).y(), left.bottom());
}

TEST_F(BatchRenameHead, FieldsWriteOnlyChangedValues) {
    settlePreview();
    QLineEdit* name = head->patternField(Field::name);
    focus(name);
    key(name, Qt::Key_End);
    QTest::keyClicks(name, "_x");
    settlePreview();
    EXPECT_EQ(rename->rule().namePattern, "[N]_x");
    EXPECT_EQ(ruleChanges, 2);

    // The same value reported again, or canonically the same, reaches the store not at all.
    edit([](RenameRule& r) { r.namePattern = "Caf\u00e9"; });
    const int before = ruleChanges;
    const std::uint64_t generation = rename->previewGeneration();
    Q_EMIT name->textEdited(QStringLiteral("Caf\u00e9"));
    Q_EMIT name->textEdited(QString::fromUtf8("Cafe\u0301"));
    focus(head->counterStartField());
    Q_EMIT head->counterStartField()->textEdited(QStringLiteral("1"));
    settleUI();
    EXPECT_EQ(ruleChanges, before);
    EXPECT_EQ(rename->previewGeneration(), generation);
    EXPECT_EQ(rename->rule().namePattern, "Caf\u00e9");

    // Counter texts in the locale's integer style: what does not parse writes nothing.
    QLineEdit* start = head->counterStartField();
    const auto type = [&](const char* typed) {
        start->selectAll();
        QTest::keyClicks(start, typed);
        settleUI();
    };
    type("1.000");  // a group separator, or a character the field does not take
    EXPECT_EQ(rename->rule().counterStart, 1000);
    type("-");
    EXPECT_EQ(rename->rule().counterStart, 1000);
    EXPECT_EQ(start->text(), "-");
    Q_EMIT start->textEdited(QStringLiteral("9999999999999999999"));
    settleUI();
    EXPECT_EQ(rename->rule().counterStart, 1000);
    key(start, Qt::Key_Tab);  // leaving the field shows the rule's value again
    EXPECT_FALSE(start->hasFocus());
    EXPECT_EQ(start->text(), QLocale::system().toString(1000));
    QTest::keyClicks(head->counterStepField(), "");
    head->counterStepField()->selectAll();
    QTest::keyClicks(head->counterStepField(), "0");
    settlePreview();
    EXPECT_EQ(rename->rule().counterStep, 0);
    EXPECT_TRUE(head->errorLine()->isVisible());
    EXPECT_EQ(static_cast<QLabel*>(head->errorLine())->text(), "Der Zählerschritt darf nicht 0 sein.");
    EXPECT_FALSE(head->startButton()->isEnabled());
}

TEST_F(BatchRenameHead, PlaceholdersGoInAtTheRememberedCaret) {
    settlePreview();
    QLineEdit* name = head->patternField(Field::name);
    QLineEdit* ext = head->patternField(Field::ext);
    // Before any field had focus: appended to the name pattern.
    click(quick("[C]"));
    EXPECT_EQ(rename->rule().namePattern, "[N][C]");
    EXPECT_EQ(head->lastFocused(), Field::name);

    // The extension's caret, after focus moved on to a counter: inserted there, not restored.
    focus(ext);
    key(ext, Qt::Key_Home);
    key(ext, Qt::Key_Right);
    EXPECT_EQ(head->rememberedCaret(Field::ext), 1);
    focus(head->counterDigitsField());
    click(quick("[d]"));
    EXPECT_EQ(rename->rule().extensionPattern, "[[d]E]");
    EXPECT_EQ(head->rememberedCaret(Field::ext), 4);
    EXPECT_TRUE(head->counterDigitsField()->hasFocus());
    EXPECT_EQ(ext->cursorPosition(), ext->text().size());

    // A selection from 3 to 7: in at its start, the selected text stays.
    edit([](RenameRule& r) { r.namePattern = "abcdefgh"; });
    focus(name);
    name->setSelection(3, 4);
    settleUI();
    EXPECT_EQ(head->rememberedCaret(Field::name), 3);
    click(quick("[N]"));
    EXPECT_EQ(rename->rule().namePattern, "abc[N]defgh");
    // The field kept the focus: the caret stands just behind the token, and a second one follows.
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(name->cursorPosition(), 6);
    click(quick("[E]"));
    EXPECT_EQ(rename->rule().namePattern, "abc[N][E]defgh");
    EXPECT_EQ(name->cursorPosition(), 9);
    EXPECT_EQ(head->rememberedCaret(Field::name), 9);

    // A caret beyond a text that a preset shortened: at the end.
    settings.setRenamePresets({{"kurz", [] {
                                    RenameRule r;
                                    r.namePattern = "x";
                                    return r;
                                }()}});
    head->refreshPresetMenu();
    focus(head->searchField());
    menuItem(head->presetMenu(), "kurz")->trigger();
    settleUI();
    EXPECT_EQ(name->text(), "x");
    click(quick("[P]"));
    EXPECT_EQ(rename->rule().namePattern, "x[P]");

    // Characters beyond the basic plane count two units.
    edit([](RenameRule& r) { r.namePattern = "\U0001F600a"; });
    focus(name);
    key(name, Qt::Key_Home);
    key(name, Qt::Key_Right);
    EXPECT_EQ(head->rememberedCaret(Field::name), 2);
    click(quick("[N]"));
    EXPECT_EQ(rename->rule().namePattern, "\U0001F600[N]a");
    EXPECT_EQ(name->cursorPosition(), 5);
}

TEST_F(BatchRenameHead, SearchCardFollowsTheRuleAndWritesItsSwitches) {
    settlePreview();
    QLineEdit* search = head->searchField();
    focus(search);
    QTest::keyClicks(search, "Urlaub");
    QTest::keyClicks(head->replaceField(), "Ferien");
    settlePreview();
    EXPECT_EQ(rename->rule().search, "Urlaub");
    EXPECT_EQ(rename->rule().replace, "Ferien");
    click(head->ignoreCaseBox());
    EXPECT_TRUE(rename->rule().searchCaseSensitive);
    click(head->ignoreCaseBox());
    EXPECT_FALSE(rename->rule().searchCaseSensitive);
    click(head->regexBox());
    click(head->includesExtensionBox());
    EXPECT_TRUE(rename->rule().searchIsRegex);
    EXPECT_TRUE(rename->rule().searchIncludesExtension);

    // Choosing the shown case mode writes an equal rule: no new preview.
    settlePreview();
    const std::uint64_t generation = rename->previewGeneration();
    const int before = ruleChanges;
    Q_EMIT head->caseMenu()->activated(0);
    settleUI();
    EXPECT_EQ(ruleChanges, before);
    EXPECT_EQ(rename->previewGeneration(), generation);
    head->caseMenu()->setFocus();
    key(head->caseMenu(), Qt::Key_Down);
    EXPECT_EQ(rename->rule().caseMode, CaseMode::lower);

    // A loaded preset and a reset show in all six controls.
    RenameRule stored;
    stored.search = "a";
    stored.replace = "b";
    stored.searchIsRegex = false;
    stored.searchIncludesExtension = true;
    stored.searchCaseSensitive = true;
    stored.caseMode = CaseMode::eachWordUpper;
    settings.setRenamePresets({{"Vorlage", stored}});
    head->refreshPresetMenu();
    menuItem(head->presetMenu(), "Vorlage")->trigger();
    settleUI();
    EXPECT_EQ(search->text(), "a");
    EXPECT_EQ(head->replaceField()->text(), "b");
    EXPECT_FALSE(head->regexBox()->isChecked());
    EXPECT_TRUE(head->includesExtensionBox()->isChecked());
    EXPECT_FALSE(head->ignoreCaseBox()->isChecked());
    EXPECT_EQ(head->caseMenu()->currentText(), "Jedes Wort groß");
    click(head->resetButton());
    EXPECT_EQ(rename->rule(), RenameRule{});
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(head->replaceField()->text().isEmpty());
    EXPECT_FALSE(head->includesExtensionBox()->isChecked());
    EXPECT_TRUE(head->ignoreCaseBox()->isChecked());
    EXPECT_EQ(head->caseMenu()->currentText(), "unverändert");

    // An expression that does not compile blocks the start with the store's message.
    click(head->regexBox());
    focus(search);
    QTest::keyClicks(search, "(");
    settlePreview();
    EXPECT_TRUE(head->errorLine()->isVisible());
    EXPECT_TRUE(static_cast<QLabel*>(head->errorLine())->text().startsWith("Der reguläre Ausdruck ist ungültig"));
    EXPECT_FALSE(head->startButton()->isEnabled());
}

TEST_F(BatchRenameHead, PresetsAreSavedLoadedAndDeletedByName) {
    settlePreview();
    head->refreshPresetMenu();
    EXPECT_EQ(menuTitles(head->presetMenu()), (std::vector<std::string>{"—", "Speichern unter…", "Löschen"}));
    EXPECT_FALSE(menuItem(head->presetMenu(), "Löschen")->isEnabled());

    // Names that may not be saved: "OK" disabled; the note only for the reserved name.
    appshell::PresetSaveSheet* sheet = saveSheetWith("");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    struct Case {
        QString typed;
        bool ok, note;
    };
    for (const Case& c : std::vector<Case>{{"", false, false},
                                           {"   ", false, false},
                                           {"\t", false, false},
                                           {"__last", false, true},
                                           {"  __last ", false, true},
                                           {"__Last", true, false}}) {
        SCOPED_TRACE(c.typed.toStdString());
        sheet->nameField()->setText(c.typed);
        EXPECT_EQ(sheet->okButton()->isEnabled(), c.ok);
        EXPECT_EQ(sheet->reservedNote()->isVisibleTo(sheet), c.note);
    }
    // Return while "OK" is disabled neither saves nor closes.
    sheet->nameField()->setText(" __last ");
    key(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(presetNames().empty());
    // Escape closes without saving; the next opening starts empty.
    key(sheet->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(head->saveSheet() && head->saveSheet()->isVisible());
    EXPECT_TRUE(presetNames().empty());

    // Blanks around the name go, blanks inside stay; Return saves and closes.
    edit([](RenameRule& r) { r.namePattern = "[N]_alt"; });
    sheet = saveSheetWith("  Meine Fotos\t");
    ASSERT_NE(sheet, nullptr);
    key(sheet->nameField(), Qt::Key_Return);
    EXPECT_FALSE(head->saveSheet() && head->saveSheet()->isVisible());
    EXPECT_EQ(presetNames(), (std::vector<std::string>{"Meine Fotos"}));
    sheet = saveSheetWith("meine fotos");
    ASSERT_NE(sheet, nullptr);
    click(sheet->okButton());
    // Saving under a taken name again keeps its place with the newer rule.
    edit([](RenameRule& r) { r.namePattern = "[N]_neu"; });
    sheet = saveSheetWith("Meine Fotos");
    ASSERT_NE(sheet, nullptr);
    click(sheet->cancelButton());
    EXPECT_EQ(settings.renamePresets().front().rule.namePattern, "[N]_alt");  // cancelled: unchanged
    sheet = saveSheetWith("Meine Fotos");
    ASSERT_NE(sheet, nullptr);
    click(sheet->okButton());
    EXPECT_EQ(presetNames(), (std::vector<std::string>{"Meine Fotos", "meine fotos"}));
    EXPECT_EQ(settings.renamePresets().front().rule.namePattern, "[N]_neu");
    EXPECT_EQ(settings.renamePresets().back().rule.namePattern, "[N]_alt");
    EXPECT_EQ(menuTitles(head->presetMenu()),
              (std::vector<std::string>{"Meine Fotos", "meine fotos", "—", "Speichern unter…", "Löschen"}));

    // Names that differ in case load and delete apart; the reserved preset is never listed.
    menuItem(head->presetMenu(), "meine fotos")->trigger();
    settleUI();
    EXPECT_EQ(head->patternField(Field::name)->text(), "[N]_alt");
    const int before = ruleChanges;
    menuItem(head->presetMenu(), "meine fotos")->trigger();  // the same rule again: nothing
    settleUI();
    EXPECT_EQ(ruleChanges, before);
    EXPECT_EQ(menuTitles(deleteMenu()), (std::vector<std::string>{"Meine Fotos", "meine fotos"}));
    menuItem(deleteMenu(), "Meine Fotos")->trigger();
    settleUI();
    EXPECT_EQ(presetNames(), (std::vector<std::string>{"meine fotos"}));
    menuItem(deleteMenu(), "meine fotos")->trigger();
    settleUI();
    EXPECT_TRUE(presetNames().empty());
    EXPECT_FALSE(menuItem(head->presetMenu(), "Löschen")->isEnabled());
}

TEST_F(BatchRenameHead, PresetNamesAreListedAsStored) {
    RenameRule stored;
    stored.namePattern = "[N]_co";
    settings.setRenamePresets({{"__last", RenameRule{}}, {"Fotos & Co", stored}});
    head->refreshPresetMenu();
    // "&" shows as itself, not as the mark of a shortcut letter; "__last" is never listed.
    EXPECT_EQ(menuTitles(head->presetMenu()),
              (std::vector<std::string>{"Fotos && Co", "—", "Speichern unter…", "Löschen"}));
    menuItem(head->presetMenu(), "Fotos && Co")->trigger();
    settleUI();
    EXPECT_EQ(head->patternField(Field::name)->text(), "[N]_co");
    EXPECT_EQ(menuTitles(deleteMenu()), (std::vector<std::string>{"Fotos && Co"}));
}

TEST_F(BatchRenameHead, StartRenamesOnceAndClosesTheWindow) {
    settlePreview();
    // Disabled: Return starts nothing.
    edit([](RenameRule& r) { r.counterStep = 0; });
    EXPECT_FALSE(head->startButton()->isEnabled());
    focus(head->patternField(Field::name));
    key(head->patternField(Field::name), Qt::Key_Return);
    settleUI();
    EXPECT_TRUE(store->jobs().jobs().empty());
    EXPECT_EQ(closes, 0);

    // Two quick clicks, one rename.
    edit([](RenameRule& r) {
        r.counterStep = 1;
        r.namePattern = "[N]_neu";
    });
    ASSERT_TRUE(head->startButton()->isEnabled());
    QTest::mouseClick(head->startButton(), Qt::LeftButton);
    QTest::mouseClick(head->startButton(), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return closes > 0; }));
    settleUI();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(store->jobs().jobs().size(), 1u);
    for (const auto& job : store->jobs().jobs()) jobQueue->awaitCompletion(job.id);
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "Bilder" / "Urlaub_neu.jpg"));
}

TEST_F(BatchRenameHead, RefusedStartKeepsTheWindowAndRecheckAndResetWork) {
    edit([](RenameRule& r) { r.namePattern = "[N]_neu"; });
    ASSERT_TRUE(head->startButton()->isEnabled());
    // A name the plan meant to take is taken on disk meanwhile: the fresh check refuses.
    touch(temp.path() / "Bilder" / "Urlaub_neu.jpg");
    focus(head->patternField(Field::name));
    key(head->patternField(Field::name), Qt::Key_Return);
    ASSERT_TRUE(pump([&] { return !rename->isStarting() && !rename->isPreviewPending(); }));
    settleUI();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(store->jobs().jobs().empty());
    EXPECT_EQ(rename->rule().namePattern, "[N]_neu");
    EXPECT_FALSE(head->startButton()->isEnabled());

    // "Neu prüfen" plans again.
    std::filesystem::remove(temp.path() / "Bilder" / "Urlaub_neu.jpg");
    const std::uint64_t generation = rename->previewGeneration();
    click(head->recheckButton());
    settlePreview();
    EXPECT_GT(rename->previewGeneration(), generation);
    EXPECT_TRUE(head->startButton()->isEnabled());

    // A reset of the default rule without typed names plans nothing new; it only clears the hint.
    click(head->resetButton());
    settlePreview();
    const std::uint64_t settled = rename->previewGeneration();
    click(head->resetButton());
    settlePreview();
    EXPECT_EQ(rename->previewGeneration(), settled);
}

TEST_F(BatchRenameHead, ErrorStandsAboveTheHintAndLongMessagesAreCut) {
    settlePreview();
    ASSERT_FALSE(rename->rows().empty());
    rename->setManualName("Hand.jpg", rename->rows().front().input.path);
    settlePreview();
    edit([](RenameRule& r) { r.counterStep = 0; });
    ASSERT_TRUE(rename->hint().has_value());
    ASSERT_TRUE(rename->validationError().has_value());
    EXPECT_TRUE(head->errorLine()->isVisible());
    EXPECT_TRUE(head->hintLine()->isVisible());
    EXPECT_LT(head->errorLine()->y(), head->hintLine()->y());
    EXPECT_EQ(head->hintLine()->text().toStdString(), *rename->hint());
    EXPECT_EQ(head->errorLine()->textFormat(), Qt::PlainText);
}

// The entries lie in a folder with a very long name.
class BatchRenameHeadInALongFolder : public BatchRenameHead {
protected:
    BatchRenameHeadInALongFolder() { folderName = "Bilder/" + std::string(200, 'u'); }
};

TEST_F(BatchRenameHeadInALongFolder, AMessageLongerThanTwoLinesEndsWithAnEllipsis) {
    settlePreview();
    std::filesystem::remove_all(temp.path() / folderName);
    click(head->recheckButton());
    settlePreview();
    ASSERT_TRUE(rename->validationError().has_value());
    auto* error = head->errorLine();
    ASSERT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().endsWith(QChar(0x2026))) << error->text().toStdString();
    EXPECT_LE(error->height(), 2 * error->fontMetrics().lineSpacing() + 2);
    EXPECT_LE(head->width(), window->width());  // the message does not widen the head
    appshell::testing::inBothLooks([&](const QString& suffix) {
        paneui::testing::fillWithChromeBackground(*window);
        settleUI();
        EXPECT_TRUE(paneui::testing::saveScreenshot(*window, "batch-rename-head-long-error" + suffix));
    });
}

TEST_F(BatchRenameHead, LegendExplainsAndInsertsPlaceholders) {
    settlePreview();
    focus(head->patternField(Field::name));
    click(head->legendButton());
    appshell::PatternLegendPopover* legend = head->legend();
    ASSERT_NE(legend, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(legend));
    EXPECT_EQ(legend->size(), QSize(480, 420));
    EXPECT_GE(legend->y(), head->legendButton()->mapToGlobal(QPoint(0, head->legendButton()->height())).y() - 1);
    std::vector<std::string> rows;
    for (QWidget* row : legend->rows()) rows.push_back(row->objectName().toStdString());
    EXPECT_EQ(rows, (std::vector<std::string>{"[N]", "[E]", "[C]", "[P]", "[d]", "[t]"}));
    EXPECT_EQ(legend->rows().front()->toolTip(), appshell::zorvikHelpText("Platzhalter an der Schreibmarke einfügen"));
    const auto labels = legend->rows()[3]->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[2]->text(), QString::fromUtf8("Urlaub.jpg \u2192 Bilder"));

    // A click in the gap between two columns of the "[P]" row: inserted once, the popover closed.
    QWidget* parent = legend->rows()[3];
    const int gap = (labels[0]->geometry().right() + labels[1]->geometry().left()) / 2;
    QTest::mouseClick(parent, Qt::LeftButton, {}, QPoint(gap, parent->height() / 2));
    settleUI();
    EXPECT_EQ(rename->rule().namePattern, "[N][P]");
    EXPECT_FALSE(legend->isVisible());
    EXPECT_TRUE(helps.empty());

    // The button opens and closes it; the help button closes it and opens the topic.
    click(head->legendButton());
    ASSERT_TRUE(head->legend() && head->legend()->isVisible());
    head->toggleLegend();
    EXPECT_FALSE(head->legend()->isVisible());
    click(head->legendButton());
    ASSERT_TRUE(head->legend() && head->legend()->isVisible());
    click(head->legend()->helpButton());
    EXPECT_FALSE(head->legend()->isVisible());
    ASSERT_EQ(helps.size(), 1u);
    EXPECT_EQ(helps.front().first, HelpTopic::batchRename);
    EXPECT_EQ(helps.front().second, std::nullopt);
    EXPECT_EQ(rename->rule().namePattern, "[N][P]");
}

TEST_F(BatchRenameHead, Screenshots) {
    settlePreview();
    window->resize(900, 260);
    settleUI();
    appshell::testing::inBothLooks([&](const QString& suffix) {
        paneui::testing::fillWithChromeBackground(*window);
        settleUI();
        EXPECT_TRUE(paneui::testing::saveScreenshot(*window, "batch-rename-head" + suffix));
    });

    rename->setManualName("Hand.jpg", rename->rows().front().input.path);
    settlePreview();
    edit([](RenameRule& r) {
        r.counterStep = 0;
        r.search = "Urlaub";
        r.replace = "Ferien";
        r.caseMode = CaseMode::firstUpper;
    });
    appshell::testing::inBothLooks([&](const QString& suffix) {
        paneui::testing::fillWithChromeBackground(*window);
        settleUI();
        EXPECT_TRUE(paneui::testing::saveScreenshot(*window, "batch-rename-head-error-and-hint" + suffix));
    });

    appshell::testing::inBothLooks([&](const QString& suffix) {
        head->toggleLegend();
        ASSERT_TRUE(head->legend() && QTest::qWaitForWindowExposed(head->legend()));
        settleUI();
        EXPECT_TRUE(paneui::testing::saveScreenshot(*head->legend(), "batch-rename-legend" + suffix));
        head->legend()->close();
        settleUI();
    });

    appshell::testing::inBothLooks([&](const QString& suffix) {
        appshell::PresetSaveSheet* sheet = saveSheetWith(" __last");
        ASSERT_NE(sheet, nullptr);
        settleUI();
        EXPECT_TRUE(appshell::testing::saveSheetPicture(*sheet, "batch-rename-save-preset-reserved" + suffix));
        key(sheet->nameField(), Qt::Key_Escape);
    });
}

}  // namespace ZORVIK_UNITY_ID
