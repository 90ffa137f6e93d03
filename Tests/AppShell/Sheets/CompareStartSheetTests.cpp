#include "AppShell/Sheets/CompareStartSheetModel.h"
#include "AppShell/Sheets/CompareStartSheetView.h"

#include "AppShell/Presenter/ComparePrompter.h"
#include "AppShell/Presenter/PresenterTesting.h"
#include "Commands/Compare/SyncPreview.h"
#include "AppShell/Sheets/SyncPreviewSheetView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace appshell::testing;
using commands::CompareOptions;
using Depth = CompareStartSheetModel::Depth;

TEST(CompareStartSheet, DepthText) {
    struct Case {
        std::string text;
        Depth depth;
    };
    const std::vector<Case> cases{
        {"", {std::nullopt, true}},
        {"   ", {std::nullopt, true}},
        {" 5 ", {5, true}},
        {"\t3\u00a0", {3, true}},
        {"\u20037\u3000", {7, true}},
        {"+3", {3, true}},
        {"007", {7, true}},
        {"9223372036854775807", {9223372036854775807, true}},
        {"0", {}},
        {"-1", {}},
        {"-9223372036854775808", {}},
        {"2.5", {}},
        {"1 2", {}},
        {"+", {}},
        {"drei", {}},
        {"٣", {}},  // a digit, but not an ASCII one
        {"12345678901234567890", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareStartSheetModel::parseDepth(c.text), c.depth) << c.text;
}

CompareOptions defaults(std::optional<std::int64_t> depth = std::nullopt) {
    return {.recursive = true, .maxDepth = depth, .includeHidden = false, .checkContent = false,
            .direction = commands::CompareDirectionMode::both};
}

filekitcore::FSPath server(std::string path) {
    return filekitcore::FSPath(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID()), std::move(path));
}

struct CompareSheet {
    ParentWindow parent;
    std::shared_ptr<CompareStartSheetModel> model;
    std::vector<std::optional<CompareOptions>> answers;
    std::unique_ptr<CompareStartSheetView> view;

    explicit CompareSheet(CompareStartRequest request) : model(std::make_shared<CompareStartSheetModel>(request)) {
        model->onFinish = [this](std::optional<CompareOptions> options) { answers.push_back(options); };
        view = std::make_unique<CompareStartSheetView>(model, &parent.window);
        EXPECT_TRUE(showSheet(*view));
    }
};

CompareStartRequest request(CompareOptions options, bool remote = false, bool archive = false) {
    return {.left = filekitcore::FSPath::local("/home/u/links"), .right = filekitcore::FSPath::local("/home/u/rechts"),
            .defaults = options, .remoteInvolved = remote, .readsWholeArchive = archive, .serverName = {}};
}

TEST(CompareStartSheet, ReturnRunsAsCtrlReturnDoesAndAnInvalidDepthBlocksRunning) {
    // A comparison only reads, so Return starts it.
    CompareSheet sheet(request(defaults(3)));
    EXPECT_EQ(sheet.view->depthField()->text(), "3");
    EXPECT_EQ(sheet.view->accessibleName(), "Ordner vergleichen");
    EXPECT_EQ(sheet.view->depthField()->accessibleName(), "Tiefe");
    press(*sheet.view, Qt::Key_Return);
    ASSERT_EQ(sheet.answers.size(), 1u);
    ASSERT_TRUE(sheet.answers[0]);
    EXPECT_EQ(sheet.answers[0]->maxDepth, 3);

    CompareSheet zero(request(defaults(0)));
    EXPECT_FALSE(zero.view->runButton()->isEnabled());
    press(*zero.view, Qt::Key_Return);
    press(*zero.view, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(zero.answers.empty());
    zero.view->depthField()->selectAll();
    QTest::keyClicks(zero.view->depthField(), " 5 ");
    EXPECT_TRUE(zero.view->runButton()->isEnabled());
    press(*zero.view, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(zero.answers.size(), 1u);
    EXPECT_EQ(zero.answers[0]->maxDepth, 5);

    // Without subfolders the depth does not count, but keeps its text.
    CompareSheet flat(request(defaults(0)));
    flat.view->recursiveBox()->click();
    EXPECT_FALSE(flat.view->depthField()->isEnabled());
    EXPECT_EQ(flat.view->depthField()->text(), "0");
    EXPECT_TRUE(flat.view->runButton()->isEnabled());
    press(*flat.view, Qt::Key_Escape);
    flat.model->confirm();
    EXPECT_EQ(flat.answers, std::vector<std::optional<CompareOptions>>{std::nullopt});
}

TEST(CompareStartSheet, ContentHintsFollowTheCheckBox) {
    for (const auto& [remote, archive] : std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {true, true}}) {
        CompareSheet sheet(request(defaults(), remote, archive));
        EXPECT_TRUE(sheet.view->serverHint()->isHidden());
        EXPECT_TRUE(sheet.view->archiveHint()->isHidden());
        sheet.view->contentBox()->click();
        EXPECT_EQ(sheet.view->serverHint()->isVisible(), remote);
        EXPECT_EQ(sheet.view->archiveHint()->isVisible(), archive);
        if (remote && archive) {
            EXPECT_LT(sheet.view->serverHint()->y(), sheet.view->archiveHint()->y());
            inBothLooks([&](const QString& suffix) { EXPECT_TRUE(saveSheetPicture(*sheet.view, "compare-start" + suffix)); });
        }
        sheet.view->contentBox()->click();
        EXPECT_TRUE(sheet.view->serverHint()->isHidden());
    }
}

TEST(CompareStartSheet, PathsNameTheServerOnlyWhenTheLookupKnowsIt) {
    const auto names = [](const filekitcore::FSEndpoint&) -> std::optional<std::string> { return "web"; };
    const auto none = [](const filekitcore::FSEndpoint&) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_EQ(CompareStartSheetModel::pathText(server("/srv/a"), names), "web:/srv/a");
    EXPECT_EQ(CompareStartSheetModel::pathText(server("/srv/a"), none), "/srv/a");
    EXPECT_EQ(CompareStartSheetModel::pathText(server("/srv/a"), {}), "/srv/a");
    EXPECT_EQ(CompareStartSheetModel::pathText(filekitcore::FSPath::local("/"), names), "/");
    EXPECT_EQ(CompareStartSheetModel::pathText(filekitcore::FSPath::local("/<b>a</b>"), names), "/<b>a</b>");
}

TEST(CompareStartSheet, ThePrompterPassesAnswersUnchanged) {
    PresenterOnWindow on;
    ComparePrompter prompter(on.presenter, [](const filekitcore::FSEndpoint&) { return std::optional<std::string>("web"); });
    std::optional<std::optional<CompareOptions>> answer;
    prompter.askStart(server("/srv/a"), filekitcore::FSPath::local("/b"), defaults(2), true,
                      [&](std::optional<CompareOptions> options) { answer = options; });
    auto* sheet = on.sheet<CompareStartSheetView>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->leftLabel()->accessibleName(), "web:/srv/a");
    EXPECT_EQ(sheet->leftLabel()->textFormat(), Qt::PlainText);
    sheet->contentBox()->click();
    // Without the whole-archive flag there is no archive hint.
    EXPECT_TRUE(sheet->archiveHint()->isHidden());
    EXPECT_TRUE(sheet->serverHint()->isVisible());
    sheet->directionPicker()->setCurrentIndex(2);
    press(*sheet, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(settle([&] { return answer.has_value(); }));
    CompareOptions expected = defaults(2);
    expected.checkContent = true;
    expected.direction = commands::CompareDirectionMode::rightToLeft;
    EXPECT_EQ(*answer, std::optional<CompareOptions>(expected));

    std::optional<bool> sync;
    prompter.confirmSync(commands::SyncPreview{}, [&](bool yes) { sync = yes; });
    auto* preview = on.sheet<SyncPreviewSheetView>();
    ASSERT_NE(preview, nullptr);
    press(*preview, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(settle([&] { return sync.has_value(); }));
    EXPECT_TRUE(*sync);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
