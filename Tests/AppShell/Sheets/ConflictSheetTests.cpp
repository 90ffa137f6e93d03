#include "AppShell/Sheets/ConflictQuestionList.h"
#include "AppShell/Sheets/ConflictSheetView.h"
#include "AppShell/Sheets/SheetFocusRing.h"

#include "AppShell/Support/SheetTesting.h"
#include "Commands/Jobs/ConflictSheetModel.h"
#include "Commands/OperationDefaults.h"
#include "PaneUI/Themes/Tooltips.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace appshell::testing;
using commands::ConflictRequest;
using commands::ConflictSheetModel;
using filekitcore::Conflict;
using filekitcore::ConflictKind;
using filekitcore::FSPath;
using filekitcore::Verdict;

Conflict conflict(ConflictKind kind, const std::string& name) {
    return Conflict{kind, FSPath::local("/src/" + name), FSPath::local("/dst/" + name), std::nullopt};
}

// File collisions whose kind offers only skipping and replacing for all rows, while each row may
// also be renamed or renamed automatically.
ConflictRequest collisions(int count) {
    ConflictRequest request;
    for (int i = 0; i < count; ++i) request.open.push_back(conflict(ConflictKind::fileCollision, "f" + std::to_string(i)));
    request.offeredPerKind[ConflictKind::fileCollision] = {Verdict::skip(), Verdict::replace()};
    request.offeredPerRow[ConflictKind::fileCollision] = {Verdict::skip(), Verdict::replace(), Verdict::rename(""),
                                                          Verdict::autoRename()};
    return request;
}

struct ConflictSheet {
    ParentWindow parent;
    std::shared_ptr<ConflictSheetModel> model;
    std::vector<std::string> calls;
    std::vector<std::pair<HelpTopic, std::optional<std::string>>> help;
    Qt::KeyboardModifiers held = Qt::NoModifier;
    std::unique_ptr<ConflictSheetView> view;

    explicit ConflictSheet(const ConflictRequest& request)
        : model(std::make_shared<ConflictSheetModel>(request, commands::OperationDefaults())) {
        view = std::make_unique<ConflictSheetView>(
            model,
            ConflictSheetActions{.onCancel = [this] { calls.push_back("cancel"); },
                                 .onProceed = [this] { calls.push_back("proceed"); },
                                 .onUnattended = [this] { calls.push_back("unattended"); },
                                 .openHelp = [this](HelpTopic topic, std::optional<std::string> anchor) {
                                     help.emplace_back(topic, std::move(anchor));
                                 }},
            &parent.window);
        view->questions()->setModifierReader([this] { return held; });
        EXPECT_TRUE(showSheet(*view));
    }

    ConflictListView& list() const { return *view->questions(); }
    // Opens the editor of an item by clicking its menu.
    void clickMenu(int index) {
        list().scrollTo(list().model()->index(index, 0));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, Qt::NoModifier, list().menuRect(index).center());
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A key typed into the focused control; closed editors are gone afterwards.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        press(*view, key, modifiers);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ConflictRowEditor* rowEditor() const { return list().viewport()->findChild<ConflictRowEditor*>(); }
    QComboBox* kindEditor() const {
        for (QComboBox* box : list().viewport()->findChildren<QComboBox*>(Qt::FindDirectChildrenOnly)) return box;
        return nullptr;
    }
    void choose(QComboBox* menu, const QString& title) {
        const int index = menu->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        menu->setCurrentIndex(index);
    }
};

TEST(ConflictSheet, RenameStartsFromTheTargetNameAndRefusesUnusableNames) {
    ConflictSheet sheet(collisions(2));
    const Conflict first = sheet.model->sections()[0].rows[0].id;
    sheet.clickMenu(sheet.list().listModel()->indexOf(first));
    ConflictRowEditor* editor = sheet.rowEditor();
    ASSERT_NE(editor, nullptr);
    sheet.choose(editor->menu(), "Umbenennen…");
    EXPECT_TRUE(editor->renameField()->isVisible());
    EXPECT_EQ(editor->renameField()->text(), "f0");
    EXPECT_TRUE(editor->renameField()->hasFocus());

    QLineEdit* field = editor->renameField();
    struct Case {
        std::string name;
        bool usable;
    };
    for (const Case& c : {Case{"..", false}, Case{".zorv-neu", false}, Case{std::string(256, 'n'), false},
                          Case{"", false}, Case{std::string(255, 'n'), true}, Case{"neu", true}}) {
        field->selectAll();
        if (c.name.empty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(field, QString::fromStdString(c.name));
        }
        EXPECT_EQ(editor->invalidLabel()->isVisible(), !c.usable) << c.name;
        EXPECT_EQ(sheet.view->proceedButton()->isEnabled(), c.usable) << c.name;
        if (!c.usable) {
            press(*sheet.view, Qt::Key_Return);
            EXPECT_TRUE(sheet.calls.empty()) << c.name;
        }
    }
    // Choosing rename again keeps the typed name; after "Wie oben" it starts again from the target.
    sheet.choose(editor->menu(), "Umbenennen…");
    EXPECT_EQ(field->text(), "neu");
    sheet.choose(editor->menu(), "Wie oben");
    EXPECT_FALSE(field->isVisible());
    sheet.choose(editor->menu(), "Umbenennen…");
    EXPECT_EQ(field->text(), "f0");
    press(*sheet.view, Qt::Key_Return);
    EXPECT_EQ(sheet.calls, std::vector<std::string>{"proceed"});
}

TEST(ConflictSheet, ShiftAppliesToTheWholeKindOnlyWhereTheKindOffersTheVerdict) {
    ConflictSheet sheet(collisions(3));
    const auto& rows = sheet.model->sections()[0].rows;
    sheet.clickMenu(sheet.list().listModel()->indexOf(rows[1].id));
    ConflictRowEditor* editor = sheet.rowEditor();
    ASSERT_NE(editor, nullptr);

    sheet.held = Qt::ShiftModifier;
    sheet.choose(editor->menu(), "Ersetzen");
    EXPECT_EQ(sheet.model->perKind().at(ConflictKind::fileCollision), Verdict::replace());
    EXPECT_TRUE(!sheet.model->perRow().contains(rows[1].id) || sheet.model->perRow().at(rows[1].id).isInherit());

    sheet.held = Qt::ControlModifier;
    const QString autoRename = QString::fromStdString(ConflictSheetModel::verdictTitle(Verdict::autoRename(), ConflictKind::fileCollision));
    sheet.choose(editor->menu(), autoRename);
    EXPECT_EQ(sheet.model->perKind().at(ConflictKind::fileCollision), Verdict::replace());
    EXPECT_EQ(sheet.model->perRow().at(rows[1].id), ConflictSheetModel::RowChoice::verdict(Verdict::autoRename()));

    sheet.held = Qt::NoModifier;
    sheet.choose(editor->menu(), "Überspringen");
    EXPECT_EQ(sheet.model->perKind().at(ConflictKind::fileCollision), Verdict::replace());
    EXPECT_EQ(sheet.model->perRow().at(rows[1].id), ConflictSheetModel::RowChoice::verdict(Verdict::skip()));
}

TEST(ConflictSheet, LeavingTheKindOpenLeavesEveryFollowingRowUndecided) {
    ConflictSheet sheet(collisions(2));
    EXPECT_TRUE(sheet.view->proceedButton()->isEnabled());
    const int header = sheet.list().listModel()->sectionHeaderIndex(ConflictKind::fileCollision);
    sheet.clickMenu(header);
    QComboBox* kind = sheet.kindEditor();
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->itemText(0), "Offen lassen");
    sheet.choose(kind, "Offen lassen");
    EXPECT_FALSE(sheet.model->perKind().contains(ConflictKind::fileCollision));
    EXPECT_FALSE(sheet.view->proceedButton()->isEnabled());
    for (const auto& row : sheet.model->sections()[0].rows) {
        const auto reason = sheet.model->openReason(row);
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(ConflictTexts::openReasonText(*reason, row.kind), "Oben ist nichts gewählt. Wählen Sie hier oder oben.");
        const int index = sheet.list().listModel()->indexOf(row.id);
        EXPECT_FALSE(sheet.list().itemDelegate()->layout(index, sheet.list().visualRect(sheet.list().model()->index(index, 0))).after.isEmpty());
    }
    press(*sheet.view, Qt::Key_Return);
    EXPECT_TRUE(sheet.calls.empty());
    press(*sheet.view, Qt::Key_Escape);
    EXPECT_EQ(sheet.calls, std::vector<std::string>{"cancel"});
}

TEST(ConflictSheet, TitlesMenusAndHelp) {
    ConflictRequest request;
    request.open = {conflict(ConflictKind::metadataLoss, "m"), conflict(ConflictKind::caseFoldCollision, "c")};
    ConflictSheet sheet(request);
    EXPECT_EQ(sheet.view->titleView()->titleLabel()->text(), "Rückfragen");
    EXPECT_EQ(sheet.view->titleView()->sentenceLabel()->text(),
              "2 Einträge brauchen eine Entscheidung — die Empfehlung ist vorbelegt.");
    EXPECT_TRUE(sheet.view->notices().empty());
    EXPECT_EQ(sheet.view->tierLabel()->text().toStdString(), "Rückgängig: " + sheet.model->tierText());

    sheet.clickMenu(sheet.list().listModel()->sectionHeaderIndex(ConflictKind::metadataLoss));
    ASSERT_NE(sheet.kindEditor(), nullptr);
    EXPECT_GE(sheet.kindEditor()->findText("Trotzdem kopieren"), 0);
    EXPECT_LT(sheet.kindEditor()->findText("Ersetzen"), 0);

    const int caseFold = sheet.list().listModel()->sectionHeaderIndex(ConflictKind::caseFoldCollision);
    sheet.list().scrollTo(sheet.list().model()->index(caseFold, 0));
    QTest::mouseClick(sheet.list().viewport(), Qt::LeftButton, Qt::NoModifier, sheet.list().helpLinkRect(caseFold).center());
    ASSERT_EQ(sheet.help.size(), 1u);
    EXPECT_EQ(sheet.help[0].first, HelpTopic::conflicts);
    EXPECT_EQ(sheet.help[0].second, "caseFoldCollision");

    QTest::mouseClick(sheet.view->unattendedButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.calls, std::vector<std::string>{"unattended"});

    ConflictRequest one = collisions(1);
    one.plan = fileops::OperationPlan{};
    one.plan->operation = fileops::OperationKind::copy;
    ConflictSheet copy(one);
    EXPECT_EQ(copy.view->titleView()->titleLabel()->text(), "Konflikte: Kopieren");
    EXPECT_EQ(copy.view->titleView()->sentenceLabel()->text(),
              "1 Eintrag braucht eine Entscheidung — die Empfehlung ist vorbelegt.");
}

TEST(ConflictSheet, FiveThousandConflictsOpenWithTheWidgetsOfTen) {
    qsizetype fewWidgets = 0;
    {
        ConflictSheet few(collisions(10));
        fewWidgets = widgetCount(*few.view);
    }
    ConflictSheet many(collisions(5000));
    EXPECT_EQ(many.list().model()->rowCount(), 5001);
    EXPECT_EQ(widgetCount(*many.view), fewWidgets);
    many.clickMenu(many.list().listModel()->indexOf(many.model->sections()[0].rows[4999].id));
    ASSERT_NE(many.rowEditor(), nullptr);
    EXPECT_LE(widgetCount(*many.view) - fewWidgets, 8);
}

TEST(ConflictSheet, TabReachesEveryChoiceTheArrowsChangeItAndTheFocusIsRinged) {
    ConflictSheet sheet(collisions(2));
    const auto& rows = sheet.model->sections()[0].rows;
    QWidget* unattended = sheet.view->unattendedButton();
    // The kind menu, the two row menus, then the buttons (Fortfahren is enabled: the
    // recommendation is preset), and round again.
    const auto focused = [] { return QApplication::focusWidget(); };
    const auto rowMenu = [&]() -> QWidget* {
        auto* editor = dynamic_cast<ConflictRowEditor*>(sheet.list().indexWidget(sheet.list().currentIndex()));
        return editor ? editor->menu() : nullptr;
    };
    const auto isRingedAroundFocus = [&] {
        const SheetFocusRing* ring = sheet.view->focusRing();
        QWidget* widget = focused();
        if (!ring->isVisible() || ring->target() != widget) return false;
        const QRect control(widget->mapTo(sheet.view.get(), QPoint(0, 0)), widget->size());
        return ring->ringRect().contains(control);
    };
    ASSERT_NE(sheet.kindEditor(), nullptr);
    EXPECT_EQ(focused(), sheet.kindEditor()) << "the sheet opens on its first choice";
    EXPECT_TRUE(isRingedAroundFocus());

    sheet.type(Qt::Key_Tab);
    ASSERT_NE(rowMenu(), nullptr);
    EXPECT_EQ(focused(), rowMenu());
    EXPECT_EQ(sheet.list().currentIndex().row(), sheet.list().listModel()->indexOf(rows[0].id));
    EXPECT_TRUE(isRingedAroundFocus());

    // Down changes the row's own choice: "Wie oben" → "Überspringen".
    const auto before = ConflictTexts::currentOption(*sheet.model, rows[0]);
    sheet.type(Qt::Key_Down);
    const auto after = ConflictTexts::currentOption(*sheet.model, rows[0]);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, (RowOption{RowOption::Kind::verdict, Verdict::skip()}));
    EXPECT_EQ(focused(), rowMenu());
    sheet.type(Qt::Key_Up);
    EXPECT_EQ(ConflictTexts::currentOption(*sheet.model, rows[0]), before);

    sheet.type(Qt::Key_Tab);
    EXPECT_EQ(focused(), rowMenu());
    EXPECT_EQ(sheet.list().currentIndex().row(), sheet.list().listModel()->indexOf(rows[1].id));
    sheet.type(Qt::Key_Tab);
    EXPECT_EQ(focused(), unattended);
    EXPECT_TRUE(isRingedAroundFocus());
    sheet.type(Qt::Key_Tab);
    EXPECT_EQ(focused(), sheet.view->cancelButton());
    sheet.type(Qt::Key_Tab);
    EXPECT_EQ(focused(), sheet.view->proceedButton());
    EXPECT_TRUE(isRingedAroundFocus());
    sheet.type(Qt::Key_Tab);
    EXPECT_EQ(sheet.list().currentIndex().row(), sheet.list().listModel()->indexOf(rows[1].id));
    EXPECT_EQ(focused(), rowMenu()) << "back into the list at the row left last";

    // Backwards: from the row to the one before, to the kind menu, and out of the list.
    sheet.type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(sheet.list().currentIndex().row(), sheet.list().listModel()->indexOf(rows[0].id));
    sheet.type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), sheet.kindEditor());
    sheet.type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), sheet.view->proceedButton());

    // A renamed row: Tab goes from its menu to its name field and on.
    sheet.type(Qt::Key_Tab);
    sheet.type(Qt::Key_Tab);
    ASSERT_EQ(focused(), rowMenu());
    auto* renamed = dynamic_cast<ConflictRowEditor*>(sheet.list().indexWidget(sheet.list().currentIndex()));
    ASSERT_NE(renamed, nullptr);
    sheet.choose(renamed->menu(), "Umbenennen…");
    EXPECT_EQ(focused(), renamed->renameField());
    EXPECT_TRUE(isRingedAroundFocus());
    sheet.type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), rowMenu());
    sheet.type(Qt::Key_Tab);
    EXPECT_EQ(focused(), renamed->renameField());
    sheet.type(Qt::Key_Tab);
    EXPECT_EQ(sheet.list().currentIndex().row(), sheet.list().listModel()->indexOf(rows[1].id));
    EXPECT_EQ(focused(), rowMenu());
}

TEST(ConflictSheet, Pictures) {
    inBothLooks([](const QString& suffix) {
        ConflictRequest request = collisions(3);
        request.open.push_back(conflict(ConflictKind::metadataLoss, "m"));
        request.notices = {commands::ConflictNotice::timesInWholeSeconds};
        ConflictSheet sheet(request);
        const auto& rows = sheet.model->sections()[0].rows;
        sheet.model->setRowChoice(rows[0].id, ConflictSheetModel::RowChoice::rename(".."));
        sheet.model->setKindVerdict(ConflictKind::metadataLoss, std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_TRUE(saveSheetPicture(*sheet.view, "conflict" + suffix));
        // The keyboard on the second row's menu (past the first row's menu and name field),
        // then on a button: both show the ring.
        for (int i = 0; i < 3; ++i) sheet.type(Qt::Key_Tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.list().currentIndex().row(), sheet.list().listModel()->indexOf(rows[1].id));
        auto* second = dynamic_cast<ConflictRowEditor*>(sheet.list().indexWidget(sheet.list().currentIndex()));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), second->menu());
        EXPECT_TRUE(sheet.view->focusRing()->isVisible());
        EXPECT_TRUE(saveSheetPicture(*sheet.view, "conflict-keyboard" + suffix));
        sheet.view->cancelButton()->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.view->focusRing()->target(), sheet.view->cancelButton());
        EXPECT_TRUE(saveSheetPicture(*sheet.view, "conflict-keyboard-button" + suffix));
    });
}

// The names get the room of the line: a short pair stands whole in a sheet of 630 points (the
// rounded advance of a name must not cut it), and only a pair too long for the line is shortened,
// the source never below half of it. An identical file is described by what was compared, and
// "Unbeaufsichtigt" says what it does.
TEST(ConflictSheet, NamesGetTheRoomAndTheSheetClaimsOnlyWhatItCompared) {
    ConflictRequest request;
    request.open = {conflict(ConflictKind::identicalFile, "film.mkv")};
    request.offeredPerKind[ConflictKind::identicalFile] = {Verdict::skip(), Verdict::replace(), Verdict::skipIdentical()};
    ConflictSheet sheet(request);
    sheet.view->resize(630, 420);
    QCoreApplication::processEvents();
    const int row = sheet.list().listModel()->indexOf(sheet.model->sections()[0].rows[0].id);
    const QRect line = sheet.list().itemDelegate()->layout(row, sheet.list().visualRect(sheet.list().model()->index(row, 0))).title;
    EXPECT_GE(line.width(), 500);
    const QFont font = sheet.list().font();
    const QFontMetrics metrics(font);
    const auto names = ConflictItemDelegate::fittedNames(font, "film.mkv", "film.mkv", line.width());
    EXPECT_EQ(names.source, "film.mkv");
    EXPECT_EQ(names.target, "→ film.mkv");
    EXPECT_GE(names.sourceWidth, metrics.horizontalAdvance("film.mkv"));

    struct Case {
        QString source, target;
        int width;
        bool sourceWhole, targetWhole;
    };
    const QString longName = QString(60, QChar('x')) + ".mkv";
    const int sourceAndALittle = metrics.horizontalAdvance("film.mkv") + metrics.horizontalAdvance("→ fil…") + 14;
    for (const Case& c : {Case{"film.mkv", "film.mkv", sourceAndALittle, true, false}, Case{longName, "film.mkv", 300, false, true},
                          Case{longName, longName, 300, false, false}, Case{"a", "b", 60, true, true}}) {
        SCOPED_TRACE(c.source.toStdString() + " at " + std::to_string(c.width));
        const auto fitted = ConflictItemDelegate::fittedNames(font, c.source, c.target, c.width);
        EXPECT_EQ(fitted.source == c.source, c.sourceWhole) << fitted.source.toStdString();
        EXPECT_EQ(fitted.target == "→ " + c.target, c.targetWhole) << fitted.target.toStdString();
        EXPECT_TRUE(fitted.target.startsWith("→ "));
        EXPECT_LE(metrics.horizontalAdvance(fitted.source), fitted.sourceWidth);
        if (!c.sourceWhole) {
            EXPECT_GE(fitted.sourceWidth, (c.width - 6) / 2);
        }
    }

    const auto& section = sheet.model->sections()[0];
    EXPECT_EQ(section.explanation.find("inhaltlich"), std::string::npos) << section.explanation;
    ASSERT_TRUE(section.note);
    EXPECT_NE(section.note->find("nicht Inhalte"), std::string::npos);
    const auto tip = paneui::Tooltips::attachedText(sheet.view->unattendedButton());
    ASSERT_TRUE(tip);
    EXPECT_TRUE(tip->contains("unbeaufsichtigte")) << tip->toStdString();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
