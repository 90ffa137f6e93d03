#include "AppShell/Presenter/EditorPrompter.h"

#include "AppShell/Presenter/PresenterTesting.h"
#include "AppShell/Sheets/ChoiceSheetView.h"
#include "AppShell/Sheets/ConfirmSheetView.h"
#include "Commands/GermanFormat.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace appshell::testing;
using commands::SaveRefusal;
using commands::SaveRefusalAction;
using Kind = SaveRefusal::Kind;

std::vector<std::string> ids(const ChoiceRequest& request) {
    std::vector<std::string> out;
    for (const ChoiceButton& button : request.buttons) out.push_back(button.id);
    return out;
}

std::vector<std::string> titles(const ChoiceRequest& request) {
    std::vector<std::string> out;
    for (const ChoiceButton& button : request.buttons) out.push_back(button.title);
    return out;
}

TEST(EditorPrompter, UnsavedAndRecoveryRequests) {
    const ChoiceRequest unsaved = EditorPrompter::unsavedRequest("a.txt");
    EXPECT_EQ(unsaved.title, "a.txt hat ungesicherte Änderungen.");
    EXPECT_EQ(unsaved.message, "Ohne Sichern gehen die Änderungen verloren.");
    EXPECT_EQ(ids(unsaved), (std::vector<std::string>{"discard", "cancel", "save"}));
    EXPECT_TRUE(unsaved.buttons[0].isDestructive);
    EXPECT_EQ(unsaved.buttons[1].key, ChoiceButton::Key::defaultAction);
    EXPECT_EQ(unsaved.buttons[2].key, ChoiceButton::Key::proceed);
    EXPECT_EQ(unsaved.cancelID, "cancel");

    const ChoiceRequest local = EditorPrompter::recoveryRequest({.path = "/home/u/notes/plan.md", .connectionName = {}});
    EXPECT_EQ(local.title, "Ungesicherte Änderungen an plan.md wiederherstellen?");
    EXPECT_EQ(local.message, "/home/u/notes/plan.md wurde nicht gesichert.");
    EXPECT_EQ(ids(local), (std::vector<std::string>{"discard", "later", "restore"}));
    EXPECT_EQ(local.cancelID, "later");
    const ChoiceRequest server = EditorPrompter::recoveryRequest({.path = "/srv/x.conf", .connectionName = "web"});
    EXPECT_EQ(server.message, "/srv/x.conf auf web wurde nicht gesichert. Wiederherstellen ist möglich, sobald eine "
                              "Verbindung zum Server steht.");
    EXPECT_EQ(EditorPrompter::recoveryRequest({.path = "//", .connectionName = {}}).title,
              "Ungesicherte Änderungen an // wiederherstellen?");

    const ChoiceRequest undated = EditorPrompter::damagedRecoveryRequest({});
    EXPECT_EQ(undated.title, "Eine Sicherung lässt sich nicht lesen");
    EXPECT_EQ(undated.message,
              "Eine Sicherung gegen Abstürze lässt sich nicht lesen. Sie bleibt liegen, bis sie verworfen wird.");
    EXPECT_EQ(ids(undated), (std::vector<std::string>{"discard", "later"}));
    const auto when = std::chrono::system_clock::from_time_t(1'700'000'000);
    const QString date = QString::fromStdString(commands::GermanFormat::dateTime(when));
    EXPECT_EQ(EditorPrompter::damagedRecoveryRequest({.modified = when}).message,
              "Eine Sicherung gegen Abstürze vom " + date.toStdString() +
                  " lässt sich nicht lesen. Sie bleibt liegen, bis sie verworfen wird.");
}

TEST(EditorPrompter, RefusalsOfferOnlyWhatTheEditorOffers) {
    const std::set<SaveRefusalAction> all{SaveRefusalAction::retry, SaveRefusalAction::saveCopy,
                                          SaveRefusalAction::reconnectAndSave};
    struct Case {
        Kind kind;
        bool local;
        std::set<SaveRefusalAction> offering;
        std::vector<std::string> ids;
        std::string copyTitle;
    };
    const std::vector<Case> cases{
        {Kind::disconnected, true, all, {"ok", "retry", "saveCopy"}, "Als Kopie sichern…"},
        {Kind::disconnected, false, all, {"ok", "reconnect", "saveCopy"}, "Als Kopie lokal sichern…"},
        {Kind::failed, true, all, {"ok", "retry", "saveCopy"}, "Als Kopie sichern…"},
        {Kind::failed, true, {}, {"ok"}, ""},
        {Kind::notWritable, true, all, {"ok", "saveCopy"}, "Als Kopie sichern…"},
        {Kind::folderNotWritable, false, all, {"ok", "saveCopy"}, "Als Kopie lokal sichern…"},
        {Kind::noAtomicRename, true, all, {"ok", "saveCopy"}, "Als Kopie sichern…"},
        {Kind::needsHardLinkConfirmation, true, {SaveRefusalAction::retry}, {"ok"}, ""},
        {Kind::disconnected, false, {SaveRefusalAction::retry}, {"ok"}, ""},
    };
    for (const Case& c : cases) {
        const SaveRefusal refusal{.kind = c.kind, .leftover = std::nullopt, .text = "kaputt"};
        const ChoiceRequest request = EditorPrompter::refusalRequest(refusal, "a.txt", c.local, c.offering, {});
        EXPECT_EQ(ids(request), c.ids) << int(c.kind) << " " << c.local;
        EXPECT_EQ(request.title, "a.txt");
        EXPECT_EQ(request.cancelID, "ok");
        EXPECT_EQ(request.buttons.front().key, ChoiceButton::Key::defaultAction);
        for (const ChoiceButton& button : request.buttons) EXPECT_FALSE(button.isDestructive);
        if (!c.copyTitle.empty()) {
            EXPECT_EQ(titles(request).back(), c.copyTitle);
        }
    }
    const auto text = [](const SaveRefusal&, const std::string& name, bool local) -> std::optional<std::string> {
        return name + (local ? " lokal" : " entfernt");
    };
    EXPECT_EQ(EditorPrompter::refusalRequest({.kind = Kind::notWritable, .leftover = {}, .text = {}}, "b", false, {}, text).title,
              "b entfernt");
}

struct PrompterOnWindow : PresenterOnWindow {
    bool local = true;
    EditorPrompter prompter{presenter, [this] { return local; }, {}};
};

// Clicks the choice sheet's button with that id.
void choose(PresenterOnWindow& on, const std::string& id) {
    auto* sheet = on.sheet<ChoiceSheetView>();
    ASSERT_NE(sheet, nullptr);
    for (SheetButton* button : sheet->buttons())
        if (button->objectName() == QString::fromStdString("zorv.sheet.choice." + id)) return button->click();
    FAIL() << id;
}

TEST(EditorPrompter, AnswersMapTheChosenButtonAndFallBackOnCancel) {
    PrompterOnWindow on;
    std::vector<std::string> answers;
    on.prompter.askUnsaved("a.txt", [&](commands::DirtyChoice c) { answers.push_back(std::to_string(int(c))); });
    choose(on, "discard");
    on.prompter.askUnsaved("a.txt", [&](commands::DirtyChoice c) { answers.push_back(std::to_string(int(c))); });
    press(*on.sheet<ChoiceSheetView>(), Qt::Key_Escape);
    on.local = false;
    on.prompter.report({.kind = Kind::disconnected, .leftover = {}, .text = {}}, "a.txt",
                       {SaveRefusalAction::reconnectAndSave}, [&](SaveRefusalAction a) {
                           answers.push_back("refusal " + std::to_string(int(a)));
                       });
    ASSERT_TRUE(settle([&] { return answers.size() == 2; }));
    choose(on, "reconnect");
    on.prompter.askRecovery({.path = "/a", .connectionName = {}},
                            [&](commands::RecoveryChoice c) { answers.push_back("recovery " + std::to_string(int(c))); });
    press(*on.sheet<ChoiceSheetView>(), Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return answers.size() == 4; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"1", "2", "refusal 3", "recovery 2"}));

    std::optional<commands::ConflictDecision> decision;
    // The format is the editor's; the prompter never looks at it.
    alignas(std::max_align_t) static const unsigned char format[64] = {};
    on.prompter.showConflict("mine", nullptr, reinterpret_cast<const commands::EditorTextFormat&>(format),
                             [&](commands::ConflictDecision d) { decision = d; });
    EXPECT_EQ(decision, commands::ConflictDecision::cancel());
    EXPECT_EQ(on.host->sheetCount(), 0u);
}

TEST(EditorPrompter, TakingTheOtherVersionIsADestructiveConfirmation) {
    PrompterOnWindow on;
    std::optional<bool> answer;
    on.prompter.confirmTakeTheirs("a.txt", [&](bool yes) { answer = yes; });
    auto* sheet = on.sheet<ConfirmSheetView>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), "Die andere Fassung von a.txt übernehmen?");
    EXPECT_EQ(sheet->proceedButton()->title(), "Die andere übernehmen");
    EXPECT_TRUE(sheet->proceedButton()->isDestructive());
    press(*sheet, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(settle([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
}

TEST(EditorPrompter, ChoosingACopyHoldsTheSlotUntilTheChoiceIsMade) {
    PresenterOnWindow on;
    std::function<void(std::optional<filekitcore::FSPath>)> pick;
    EditorPrompter prompter(on.presenter, [] { return true; }, {},
                            [&](const filekitcore::FSPath&, auto chosen) { pick = std::move(chosen); });
    std::optional<std::optional<filekitcore::FSPath>> result;
    prompter.chooseCopyDestination(filekitcore::FSPath::local("/tmp/a.txt"), [&](auto path) { result = path; });
    ASSERT_TRUE(pick);
    std::vector<bool> later;
    on.presenter->confirm({.title = "danach", .message = "", .destructive = false, .proceedTitle = {}, .showsCancelKey = false},
                          [&](bool yes) { later.push_back(yes); });
    QCoreApplication::processEvents();
    EXPECT_EQ(on.host->sheetCount(), 0u);
    pick(filekitcore::FSPath::local("/tmp/b.txt"));
    EXPECT_EQ(result, std::optional<filekitcore::FSPath>(filekitcore::FSPath::local("/tmp/b.txt")));
    auto* sheet = on.sheet<ConfirmSheetView>();
    ASSERT_NE(sheet, nullptr);
    press(*sheet, Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return later.size() == 1; }));
}

TEST(EditorPrompter, TheSavePanelRefusesAnExistingNameAndClearsTheHintForAFreeOne) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string root = folder.path().toStdString();
    std::ofstream(root + "/taken.txt") << "x";
    std::ofstream(root + "/elsewhere.txt") << "y";

    PresenterOnWindow on;
    std::optional<std::optional<filekitcore::FSPath>> result;
    EditorPrompter::runSavePanel(on.presenter, filekitcore::FSPath::local(root + "/taken.txt"),
                                 [&](auto path) { result = path; });
    auto* panel = on.sheet<SavePanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->nameField()->text(), "taken.txt");
    EXPECT_TRUE(panel->hintLabel()->isHidden());

    panel->accept();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->hintLabel()->isHidden());
    EXPECT_EQ(panel->hintLabel()->text(), "taken.txt gibt es schon. Bitte einen anderen Namen wählen.");
    EXPECT_EQ(panel->hintLabel()->objectName(), "editor.savepanel.hint");
    EXPECT_TRUE(saveSheetPicture(*panel, "editor-savepanel-refused"));

    // An absolute name is tested where it points (once the folder is read, as a person would see it).
    auto* files = panel->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(settle([&] { return files->selectionModel()->hasSelection(); }));
    files->clearSelection();
    panel->nameField()->setText(QString::fromStdString(root + "/elsewhere.txt"));
    panel->accept();
    EXPECT_EQ(panel->hintLabel()->text(), "elsewhere.txt gibt es schon. Bitte einen anderen Namen wählen.");

    panel->nameField()->setText("frei.txt");
    panel->accept();
    EXPECT_TRUE(panel->hintLabel()->isHidden());
    ASSERT_TRUE(settle([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::optional<filekitcore::FSPath>(filekitcore::FSPath::local(root + "/frei.txt")));
}

TEST(EditorPrompter, NoSavePanelWithoutAWindow) {
    auto presenter = SheetPresenter::make();
    std::optional<std::optional<filekitcore::FSPath>> result;
    EditorPrompter::runSavePanel(presenter, filekitcore::FSPath::local("/tmp/a.txt"), [&](auto path) { result = path; });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(SavePanel::enteredPath("a.txt", std::nullopt), std::nullopt);
    EXPECT_EQ(SavePanel::enteredPath("a.txt", "/"), "/a.txt");
    EXPECT_EQ(SavePanel::enteredPath("/x/a.txt", "/y"), "/x/a.txt");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
