#include "Commands/Jobs/ConflictSheetModel.h"
#include "Commands/OperationDefaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using fileops::AttentionReason;
using fileops::OperationKind;
using fileops::OperationPlan;
using fileops::PlannedAction;
using fileops::PlannedEntry;
using Model = ConflictSheetModel;
using VK = Verdict::Kind;

FSPath p(const std::string& path) { return FSPath::local(path); }

Conflict conflict(ConflictKind kind, const std::string& name) {
    return Conflict{kind, p("/src/" + name), p("/dst/" + name), std::nullopt};
}

std::vector<VK> kinds(const std::vector<Verdict>& verdicts) {
    std::vector<VK> out;
    for (const auto& v : verdicts) out.push_back(v.kind());
    return out;
}

// A plan whose row for the conflict's source waits for it, with a source of the given kind.
OperationPlan planWaitingFor(const Conflict& c, FileKind sourceKind) {
    OperationPlan plan;
    plan.operation = OperationKind::copy;
    FileItem item;
    item.name = *c.source.lastComponent();
    item.kind = sourceKind;
    plan.entries.push_back(PlannedEntry{fileops::WalkedEntry{item, c.source, {}, 0}, c.plannedTarget,
                                        PlannedAction::needsAttention(c), std::nullopt});
    return plan;
}

struct Recorder {
    std::vector<Model::Change> changes;
    Subscription subscription;
    explicit Recorder(Model& model)
        : subscription(model.observe([this](Model::Change change) { changes.push_back(change); })) {}
};

TEST(ConflictSheetModel, GroupsConflictsIntoSectionsInFirstSeenOrderWithOffersAndNotes) {
    const Conflict a = conflict(ConflictKind::fileCollision, "a");
    const Conflict b = conflict(ConflictKind::identicalFile, "b");
    const Conflict c = conflict(ConflictKind::fileCollision, "c");
    ConflictRequest request;
    request.open = {a, b, c};
    Model model(request, OperationDefaults());

    ASSERT_EQ(model.sections().size(), 2u);
    const auto& files = model.sections()[0];
    const auto& identical = model.sections()[1];
    EXPECT_EQ(files.id, ConflictKind::fileCollision);
    EXPECT_EQ(files.title, "Datei existiert bereits");
    EXPECT_EQ(files.explanation, "Im Ziel liegt schon ein Eintrag mit diesem Namen.");
    ASSERT_EQ(files.rows.size(), 2u);
    EXPECT_EQ(files.rows[0].id, a);
    EXPECT_EQ(files.rows[1].id, c);
    EXPECT_EQ(kinds(files.offeredForAll),
              (std::vector<VK>{VK::skip, VK::replace, VK::autoRename, VK::overwriteWhenOlder, VK::skipIdentical}));
    EXPECT_EQ(files.note, "Vergleicht Größe und Änderungsdatum, nicht Inhalte.");
    EXPECT_EQ(kinds(files.rows[0].offered), (std::vector<VK>{VK::skip, VK::replace, VK::rename, VK::autoRename,
                                                             VK::overwriteWhenOlder, VK::skipIdentical}));
    EXPECT_EQ(files.recommendation, Verdict::skip());

    EXPECT_EQ(identical.id, ConflictKind::identicalFile);
    EXPECT_EQ(identical.note, "Vergleicht Größe und Änderungsdatum, nicht Inhalte.");
    EXPECT_EQ(kinds(identical.offeredForAll), (std::vector<VK>{VK::skip, VK::skipIdentical, VK::replace}));
    EXPECT_EQ(identical.recommendation, Verdict::skipIdentical());
    EXPECT_EQ(model.perKind().at(ConflictKind::identicalFile), Verdict::skipIdentical());
    EXPECT_EQ(model.perKind().at(ConflictKind::fileCollision), Verdict::skip());

    const auto& row = files.rows[0];
    EXPECT_EQ(row.sourceName, "a");
    EXPECT_EQ(row.sourceParent, "/src");
    EXPECT_EQ(row.targetName, "a");
    EXPECT_FALSE(row.sourceKind);  // no plan
    EXPECT_FALSE(model.operation());
    EXPECT_TRUE(model.isComplete());
    EXPECT_TRUE(model.perRow().empty());
    EXPECT_FALSE(model.unattended());
}

TEST(ConflictSheetModel, RowsOfNonFileSourcesOfferNeitherReplacingNorSkippingIdenticals) {
    struct Case {
        FileKind kind;
        std::vector<VK> offered;
    };
    const std::vector<Case> cases = {
        {FileKind::file, {VK::skip, VK::replace, VK::rename, VK::autoRename, VK::overwriteWhenOlder, VK::skipIdentical}},
        {FileKind::directory, {VK::skip, VK::rename, VK::autoRename}},
        {FileKind::symlink, {VK::skip, VK::rename, VK::autoRename}},
        {FileKind::other, {VK::skip, VK::rename, VK::autoRename}},
    };
    for (const auto& test : cases) {
        const Conflict c = conflict(ConflictKind::fileCollision, "x");
        ConflictRequest request;
        request.plan = planWaitingFor(c, test.kind);
        request.open = {c};
        Model model(request, OperationDefaults());
        const auto& row = model.sections()[0].rows[0];
        EXPECT_EQ(row.sourceKind, test.kind);
        EXPECT_EQ(kinds(row.offered), test.offered) << static_cast<int>(test.kind);
        EXPECT_EQ(model.operation(), OperationKind::copy);
    }

    // Metadata loss and an incomplete source never look at the plan.
    const Conflict loss = conflict(ConflictKind::metadataLoss, "m");
    ConflictRequest request;
    request.plan = planWaitingFor(loss, FileKind::directory);
    request.open = {loss};
    Model model(request, OperationDefaults());
    EXPECT_FALSE(model.sections()[0].rows[0].sourceKind);
    EXPECT_EQ(kinds(model.sections()[0].rows[0].offered), (std::vector<VK>{VK::skip, VK::replace}));
}

TEST(ConflictSheetModel, RecommendationsFollowPresetsExceptNeverPreselectedOnes) {
    struct Case {
        ConflictKind kind;
        std::optional<Verdict> preset;
        Verdict recommendation;
    };
    const std::vector<Case> cases = {
        {ConflictKind::fileCollision, Verdict::replace(), Verdict::skip()},
        {ConflictKind::fileCollision, Verdict::overwriteWhenOlder(), Verdict::skip()},
        {ConflictKind::fileCollision, Verdict::autoRename(), Verdict::autoRename()},
        {ConflictKind::fileCollision, Verdict::rename("x"), Verdict::skip()},
        {ConflictKind::directoryCollision, Verdict::merge(), Verdict::skip()},
        {ConflictKind::sameFile, Verdict::skipIdentical(), Verdict::skip()},  // not offered for the kind
        {ConflictKind::invalidCharacter, std::nullopt, Verdict::replaceInvalidChars()},
        {ConflictKind::metadataLoss, std::nullopt, Verdict::replace()},
        {ConflictKind::identicalFile, Verdict::skip(), Verdict::skip()},
    };
    for (const auto& test : cases) {
        OperationDefaults defaults;
        if (test.preset) defaults.presets.insert_or_assign(test.kind, *test.preset);
        ConflictRequest request;
        request.open = {conflict(test.kind, "x")};
        Model model(request, defaults);
        EXPECT_EQ(model.sections()[0].recommendation, test.recommendation) << conflictKindName(test.kind);
        EXPECT_EQ(model.perKind().at(test.kind), test.recommendation) << conflictKindName(test.kind);
    }
}

TEST(ConflictSheetModel, RequestTablesReplaceTheOffersAndAnEmptyKindListLeavesTheKindOpen) {
    const Conflict denied = conflict(ConflictKind::permissionDenied, "d");
    const Conflict a = conflict(ConflictKind::fileCollision, "a");
    const Conflict b = conflict(ConflictKind::fileCollision, "b");
    ConflictRequest request;
    request.open = {denied, a, b};
    request.offeredPerKind[ConflictKind::fileCollision] = {};
    request.offeredPerRow[ConflictKind::fileCollision] = {Verdict::cancel(), Verdict::autoRename(), Verdict::retry()};
    Model model(request, OperationDefaults());

    const auto& deniedSection = model.sections()[0];
    EXPECT_EQ(kinds(deniedSection.offeredForAll), (std::vector<VK>{VK::skip}));
    EXPECT_EQ(kinds(deniedSection.rows[0].offered), (std::vector<VK>{VK::skip, VK::retry}));
    EXPECT_FALSE(deniedSection.note);

    const auto& files = model.sections()[1];
    EXPECT_TRUE(files.offeredForAll.empty());
    EXPECT_FALSE(files.note);
    EXPECT_EQ(kinds(files.rows[0].offered), (std::vector<VK>{VK::autoRename, VK::retry}));
    EXPECT_FALSE(model.perKind().contains(ConflictKind::fileCollision));
    EXPECT_EQ(model.openReason(files.rows[0]), Model::OpenReason::nothingChosenForKind());
    EXPECT_FALSE(model.isComplete());

    model.chooseUnattended();
    EXPECT_FALSE(model.perKind().contains(ConflictKind::fileCollision));
    // No skip on offer: the first ordinary verdict.
    EXPECT_EQ(model.perRow().at(a), Model::RowChoice::verdict(Verdict::autoRename()));
    EXPECT_TRUE(model.isComplete());
    EXPECT_TRUE(model.unattended());
}

TEST(ConflictSheetModel, ChoosingForTheWholeKindOrForOneRow) {
    const Conflict a = conflict(ConflictKind::fileCollision, "a");
    const Conflict b = conflict(ConflictKind::fileCollision, "b");
    ConflictRequest request;
    request.open = {a, b};
    Model model(request, OperationDefaults());
    Recorder recorder(model);
    const auto& rowA = model.sections()[0].rows[0];
    const auto& rowB = model.sections()[0].rows[1];

    model.chooseRow(b, Verdict::skipIdentical(), false);
    model.chooseRow(a, Verdict::replace(), true);
    EXPECT_EQ(model.perKind().at(ConflictKind::fileCollision), Verdict::replace());
    EXPECT_EQ(model.perRow().at(a), Model::RowChoice::inherit());
    EXPECT_EQ(model.perRow().at(b), Model::RowChoice::verdict(Verdict::skipIdentical()));  // keeps its own
    EXPECT_EQ(model.effectiveVerdict(rowA), Verdict::replace());
    EXPECT_EQ(model.effectiveVerdict(rowB), Verdict::skipIdentical());
    EXPECT_EQ(recorder.changes,
              (std::vector<Model::Change>{Model::Change::perRow, Model::Change::perKind, Model::Change::perRow}));

    // A rename is never offered for the whole kind: it lands on the row alone.
    model.chooseRow(a, Verdict::rename("neu.txt"), true);
    EXPECT_EQ(model.perKind().at(ConflictKind::fileCollision), Verdict::replace());
    EXPECT_EQ(model.perRow().at(a), Model::RowChoice::rename("neu.txt"));
    EXPECT_EQ(model.effectiveVerdict(rowA), Verdict::rename("neu.txt"));

    // Choosing the same again tells nobody.
    recorder.changes.clear();
    model.chooseRow(a, Verdict::rename("neu.txt"), true);
    model.setKindVerdict(ConflictKind::fileCollision, Verdict::replace());
    EXPECT_TRUE(recorder.changes.empty());
}

TEST(ConflictSheetModel, OpenReasonsAndAKindVerdictARowDoesNotOffer) {
    const Conflict folder = conflict(ConflictKind::fileCollision, "dir");
    ConflictRequest request;
    request.plan = planWaitingFor(folder, FileKind::directory);
    request.open = {folder};
    Model model(request, OperationDefaults());
    const auto& row = model.sections()[0].rows[0];

    EXPECT_EQ(model.openReason(row), std::nullopt);
    model.setKindVerdict(ConflictKind::fileCollision, Verdict::replace());
    EXPECT_EQ(model.openReason(row), Model::OpenReason::kindVerdictNotApplicable(Verdict::replace()));
    EXPECT_EQ(model.effectiveVerdict(row), std::nullopt);
    EXPECT_FALSE(model.isComplete());

    model.setRowChoice(folder, Model::RowChoice::inherit());
    EXPECT_FALSE(model.isComplete());
    model.setKindVerdict(ConflictKind::fileCollision, std::nullopt);
    EXPECT_EQ(model.openReason(row), Model::OpenReason::nothingChosenForKind());

    // Unattended: the kind takes its recommendation again, which the folder row offers.
    model.setKindVerdict(ConflictKind::fileCollision, Verdict::replace());
    model.chooseUnattended();
    EXPECT_EQ(model.perKind().at(ConflictKind::fileCollision), Verdict::skip());
    EXPECT_EQ(model.perRow().at(folder), Model::RowChoice::inherit());
    EXPECT_TRUE(model.isComplete());
}

TEST(ConflictSheetModel, UnattendedGivesRowsThatCannotFollowTheirKindAVerdictOfTheirOwn) {
    const Conflict folder = conflict(ConflictKind::fileCollision, "dir");
    const Conflict named = conflict(ConflictKind::fileCollision, "named");
    ConflictRequest request;
    request.plan = planWaitingFor(folder, FileKind::directory);
    request.open = {folder, named};
    request.offeredPerKind[ConflictKind::fileCollision] = {Verdict::replace()};
    Model model(request, OperationDefaults());
    EXPECT_FALSE(model.perKind().contains(ConflictKind::fileCollision));  // neither skip nor the recommendation
    model.setKindVerdict(ConflictKind::fileCollision, Verdict::replace());
    model.setRowChoice(named, Model::RowChoice::rename("x"));

    Recorder recorder(model);
    model.chooseUnattended();
    EXPECT_EQ(model.perKind().at(ConflictKind::fileCollision), Verdict::replace());  // left as it was
    EXPECT_EQ(model.perRow().at(folder), Model::RowChoice::verdict(Verdict::skip()));
    EXPECT_EQ(model.perRow().at(named), Model::RowChoice::rename("x"));
    EXPECT_TRUE(model.unattended());
    EXPECT_EQ(recorder.changes, (std::vector<Model::Change>{Model::Change::perRow, Model::Change::unattended}));

    const auto answer = model.answer();
    ASSERT_TRUE(answer.resolved);
    EXPECT_TRUE(answer.resolved->unattended);
    EXPECT_EQ(answer.resolved->perRow.at(folder), Verdict::skip());
    EXPECT_EQ(answer.resolved->perRow.at(named), Verdict::rename("x"));
}

TEST(ConflictSheetModel, TypedNamesMustBeUsableForTheSheetToComplete) {
    struct Case {
        std::string name;
        bool usable;
    };
    const std::string umlaut = "\xC3\xA4";  // two bytes of UTF-8, one UTF-16 unit
    const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes, two UTF-16 units
    std::string units255;
    for (int i = 0; i < 127; ++i) units255 += emoji;
    units255 += "a";  // 255 UTF-16 units, but 509 bytes
    const std::vector<Case> cases = {
        {"neu.txt", true},
        {"", false},
        {"a/b", false},
        {"..", false},
        {".", false},
        {std::string("a\0b", 3), false},
        {".zorv-x", false},
        {".zorv", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {std::string(253, 'a') + umlaut, true},      // 255 bytes
        {std::string(254, 'a') + umlaut, false},     // 255 UTF-16 units, 256 UTF-8 bytes
        {units255, false},
    };
    const Conflict c = conflict(ConflictKind::fileCollision, "a");
    for (const auto& test : cases) {
        EXPECT_EQ(Model::isUsableRenameName(test.name), test.usable) << test.name.size();
        ConflictRequest request;
        request.open = {c};
        Model model(request, OperationDefaults());
        model.setRowChoice(c, Model::RowChoice::rename(test.name));
        EXPECT_EQ(model.isComplete(), test.usable) << test.name.size();
        model.setRowChoice(c, Model::RowChoice::verdict(Verdict::rename(test.name)));
        EXPECT_EQ(model.isComplete(), test.usable) << test.name.size();
        // A rename as the kind's verdict needs a row that offers renaming and a usable name.
        model.setRowChoice(c, Model::RowChoice::inherit());
        model.setKindVerdict(ConflictKind::fileCollision, Verdict::rename(test.name));
        EXPECT_EQ(model.isComplete(), test.usable) << test.name.size();
    }
}

TEST(ConflictSheetModel, AnswerLeavesOutRowChoicesEqualToTheirKindVerdict) {
    const Conflict a = conflict(ConflictKind::fileCollision, "a");
    const Conflict b = conflict(ConflictKind::fileCollision, "b");
    const Conflict c = conflict(ConflictKind::fileCollision, "c");
    const Conflict d = conflict(ConflictKind::fileCollision, "d");
    ConflictRequest request;
    request.open = {a, b, c, d};
    request.attention = {
        AttentionItem{p("/src/x"), p("/dst/x"), AttentionReason::sourceChanged()},
        AttentionItem{p("/src/y"), p("/dst/y"), AttentionReason::planned(ConflictKind::fileCollision)},
    };
    Model model(request, OperationDefaults());
    model.chooseRow(a, Verdict::skip(), false);
    model.chooseRow(b, Verdict::replace(), false);
    model.chooseRow(c, Verdict::rename("c2"), false);
    model.setRowChoice(d, Model::RowChoice::inherit());
    model.setRetry(p("/src/y"), false);

    const auto answer = model.answer();
    ASSERT_TRUE(answer.resolved);
    EXPECT_EQ(answer.resolved->perKind,
              (std::unordered_map<ConflictKind, Verdict>{{ConflictKind::fileCollision, Verdict::skip()}}));
    EXPECT_EQ(answer.resolved->perRow,
              (std::unordered_map<Conflict, Verdict>{{b, Verdict::replace()}, {c, Verdict::rename("c2")}}));
    EXPECT_EQ(answer.resolved->retryAttention, (std::unordered_set<FSPath>{p("/src/x")}));
    EXPECT_FALSE(answer.resolved->unattended);
}

TEST(ConflictSheetModel, AttentionRowsAloneAreCompleteAndTellTheirReasons) {
    ConflictRequest request;
    request.attention = {
        AttentionItem{p("/src/x"), p("/dst/x"), AttentionReason::sourceChanged()},
        AttentionItem{p("/src/y"), p("/dst/y2"), AttentionReason::directoryNotEmpty()},
        AttentionItem{p("/"), p("/dst/z"), AttentionReason::planned(ConflictKind::nameTooLong)},
        AttentionItem{p("/src/w"), p("/dst/w"), AttentionReason::undetermined()},
    };
    Model model(request, OperationDefaults());
    Recorder recorder(model);
    EXPECT_TRUE(model.sections().empty());
    EXPECT_TRUE(model.isComplete());
    ASSERT_EQ(model.attention().size(), 4u);
    EXPECT_EQ(model.attention()[0].reasonText, "Quelle hat sich verändert");
    EXPECT_EQ(model.attention()[1].reasonText, "Ordner ist nicht leer");
    EXPECT_EQ(model.attention()[1].targetName, "y2");
    EXPECT_EQ(model.attention()[2].reasonText, "Name zu lang");
    EXPECT_EQ(model.attention()[2].sourceName, "/");
    EXPECT_EQ(model.attention()[3].reasonText, "Unklar");

    model.setRetry(p("/src/y"), false);
    model.setRetry(p("/src/y"), false);
    model.setAttention(model.attention());
    EXPECT_EQ(recorder.changes, (std::vector<Model::Change>{Model::Change::attention}));
    EXPECT_EQ(model.answer().resolved->retryAttention,
              (std::unordered_set<FSPath>{p("/src/x"), p("/"), p("/src/w")}));
}

TEST(ConflictSheetModel, TierLineAndNoticeTexts) {
    struct Case {
        UndoTier tier;
        std::optional<OperationKind> operation;
        std::vector<ConflictNotice> notices;
        std::string text;
    };
    const std::vector<Case> cases = {
        {UndoTier::none, OperationKind::move, {ConflictNotice::timesInWholeSeconds},
         "Verschieben lässt sich nicht rückgängig machen"},
        {UndoTier::none, OperationKind::move, {}, "nicht rückgängig"},
        {UndoTier::none, OperationKind::copy, {ConflictNotice::timesInWholeSeconds}, "nicht rückgängig"},
        {UndoTier::conditional, OperationKind::copy, {ConflictNotice::timesInWholeSeconds}, "nur neu angelegte Kopien"},
        {UndoTier::conditional, std::nullopt, {ConflictNotice::overwriteRefused}, "soweit gesichert"},
        {UndoTier::full, OperationKind::move, {ConflictNotice::timesInWholeSeconds}, "vollständig"},
    };
    for (const auto& test : cases) {
        ConflictRequest request;
        if (test.operation) {
            request.plan.emplace();
            request.plan->operation = *test.operation;
        }
        request.tier = test.tier;
        request.notices = test.notices;
        EXPECT_EQ(Model(request, OperationDefaults()).tierText(), test.text);
    }

    ConflictRequest request;
    EXPECT_TRUE(Model(request, OperationDefaults()).noticeTexts().empty());
    request.notices = {ConflictNotice::timesInWholeSeconds, ConflictNotice::overwriteRefused};
    EXPECT_EQ(Model(request, OperationDefaults()).noticeTexts(),
              (std::vector<std::string>{
                  "Zeiten vergleicht Zorvik hier auf ganze Sekunden mit 2 s Spielraum, weil SFTP keine Bruchteile "
                  "überträgt.",
                  "Dieser Server kann Dateien nicht sicher ersetzen (posix-rename@openssh.com fehlt). Vorhandene "
                  "Dateien bleiben unverändert; neue Dateien werden kopiert."}));
}

TEST(ConflictSheetModel, TitlesOfVerdictsAndKinds) {
    EXPECT_EQ(Model::verdictTitle(Verdict::replace(), ConflictKind::fileCollision), "Ersetzen");
    EXPECT_EQ(Model::verdictTitle(Verdict::replace(), ConflictKind::metadataLoss), "Trotzdem kopieren");
    EXPECT_EQ(Model::verdictTitle(Verdict::replace(), ConflictKind::dataless), "Trotzdem kopieren");
    EXPECT_EQ(Model::verdictTitle(Verdict::rename("egal"), ConflictKind::fileCollision), "Umbenennen\u2026");
    EXPECT_EQ(Model::verdictTitle(Verdict::overwriteWhenOlder(), ConflictKind::fileCollision), "Älteres ersetzen");
    EXPECT_EQ(Model::verdictTitle(Verdict::retry(), ConflictKind::permissionDenied), "Erneut versuchen");
    EXPECT_EQ(Model::retryTitle(), "Erneut versuchen");
    EXPECT_EQ(Model::kindTitle(ConflictKind::sourceIncomplete), "Quelle lückenhaft");
    EXPECT_EQ(Model::explanation(ConflictKind::normalizationFoldCollision),
              "Im Ziel liegt schon ein Eintrag, der sich nur in Groß-/Kleinschreibung oder Schreibweise "
              "unterscheidet.");
    EXPECT_EQ(Model::reasonText(AttentionReason::planned(ConflictKind::dataless)), "Nicht geladene Cloud-Datei");
    EXPECT_EQ(Model::helpAnchor(ConflictKind::normalizationFoldCollision), "normalizationFoldCollision");
    for (ConflictKind kind : allConflictKinds) {
        EXPECT_FALSE(Model::kindTitle(kind).empty());
        EXPECT_FALSE(Model::explanation(kind).empty());
        EXPECT_EQ(Model::helpAnchor(kind), conflictKindName(kind));
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
