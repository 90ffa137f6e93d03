#include "Commands/Jobs/SummarySheetModel.h"

#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Engine/Journal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using fileops::JobID;
using fileops::JobSummary;
using fileops::Journal;
using fileops::OperationKind;
using fileops::OperationPlan;
using fileops::PlannedAction;
using fileops::PlannedEntry;
using Cause = JobSummary::Cause;

FSPath p(const std::string& path) { return FSPath::local(path); }

Cause failedCopy(std::optional<std::int32_t> code = EIO) {
    return {Cause::Failed{PlannedAction::Form::copyFile, ErrorBucket::askUser, code, std::nullopt, std::nullopt}};
}
Cause skipped() { return {Cause::Skipped{}}; }

JobSummary::Group group(Cause cause, std::vector<std::string> sources, std::vector<std::size_t> rows = {}) {
    JobSummary::Group g{std::move(cause), {}, std::move(rows)};
    for (const auto& s : sources) g.sources.push_back(p(s));
    return g;
}

// A journal built row by row; a row's result is the engine's plain result, changed by `edit`.
struct JournalBuilder {
    Journal journal{OperationPlan{}};

    void add(PlannedAction action, const std::string& source, const std::string& target,
             EntryState state = EntryState::done(), const std::function<void(JournalEntry&)>& edit = {}) {
        fileops::WalkedEntry walked;
        walked.path = p(source);
        journal.plan.entries.push_back(PlannedEntry{walked, p(target), std::move(action), std::nullopt});
        journal.results.push_back(fileops::ExecutionEngine::plainResult(journal.plan.entries.back(), state));
        if (edit) edit(*journal.results.back());
    }
    // A planned row that has no result slot at all.
    void addWithoutResult(const std::string& source, const std::string& target) {
        fileops::WalkedEntry walked;
        walked.path = p(source);
        journal.plan.entries.push_back(
            PlannedEntry{walked, p(target), PlannedAction::copyFile(CommitMode::create), std::nullopt});
    }
};

TEST(SummarySheetModelTest, WithoutJournalOnlyTheSummarySpeaks) {
    JobSummary summary;
    summary.operation = OperationKind::copy;
    summary.total = 3;
    summary.done = 3;
    summary.cloned = 2;
    summary.bytesDone = 1'500'000;
    const SummarySheetModel model(JobID{4}, "Kopieren", summary, nullptr);
    EXPECT_EQ(model.job, JobID{4});
    EXPECT_EQ(model.title, "Kopieren");
    EXPECT_EQ(model.headline, "3 von 3 erledigt");
    EXPECT_TRUE(model.loud.empty());
    EXPECT_TRUE(model.quiet.empty());
    EXPECT_EQ(model.lines, (std::vector<std::string>{"2 Dateien geklont", "1,5 MB kopiert"}));
    EXPECT_TRUE(model.protocolRows.empty());
    EXPECT_FALSE(model.canRetry);

    // Bytes are told for copies and moves only, and only when there are some.
    summary.operation = OperationKind::move;
    EXPECT_EQ(SummarySheetModel(JobID{4}, "", summary, nullptr).lines.back(), "1,5 MB verschoben");
    summary.cloned = 0;
    for (OperationKind kind : {OperationKind::trash, OperationKind::delete_, OperationKind::rename}) {
        summary.operation = kind;
        EXPECT_TRUE(SummarySheetModel(JobID{4}, "", summary, nullptr).lines.empty());
    }
    summary.operation = OperationKind::copy;
    summary.bytesDone = 0;
    EXPECT_TRUE(SummarySheetModel(JobID{4}, "", summary, nullptr).lines.empty());
}

TEST(SummarySheetModelTest, GroupsCountLinesAndRetry) {
    JobSummary summary;
    summary.total = 12;
    summary.done = 2;
    summary.cancelled = 1;
    summary.unfinished = 2;
    summary.loud = {group(failedCopy(), {"/s/a", "/s/b"}), group(skipped(), {"/s/c"})};
    summary.quiet = {group(skipped(), {"/s/d"}), group({Cause::Skipped{fileops::SkipReason::specialFile()}}, {"/s/e"}),
                     group(skipped(), {"/s/f", "/s/g"})};
    summary.unresolvedOperationConflicts = {Conflict{ConflictKind::sourceIncomplete, p("/s"), p("/t"), "3"},
                                            Conflict{ConflictKind::metadataLoss, p("/s"), p("/t"), ""}};
    const SummarySheetModel model(JobID{1}, "Kopieren", summary, nullptr);

    ASSERT_EQ(model.loud.size(), 2u);
    ASSERT_EQ(model.quiet.size(), 3u);
    std::vector<std::size_t> ids;
    for (const auto& g : model.loud) ids.push_back(g.id);
    for (const auto& g : model.quiet) ids.push_back(g.id);
    EXPECT_EQ(ids, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(model.loud[0], (SummarySheetModel::Group{0, "Datei kopieren fehlgeschlagen: Lese- oder Schreibfehler des "
                                                          "Datenträgers",
                                                       2, {"/s/a", "/s/b"}, true, {}, true}));
    EXPECT_FALSE(model.loud[1].isRetryable);
    EXPECT_FALSE(model.quiet[0].isLoud);
    EXPECT_EQ(model.quietTotal, 4u);
    EXPECT_EQ(model.lines, (std::vector<std::string>{"2 fehlgeschlagen", "1 übersprungen (laut)", "4 still übersprungen",
                                                     "1 abgebrochen", "2 ohne Ausgang"}));
    EXPECT_EQ(model.operationWide, (std::vector<std::string>{"Quelle lückenhaft — 3", "Metadatenverlust"}));
    EXPECT_TRUE(model.canRetry);

    // Failed rows are not retried for rename, sync and packing jobs, nor for quiet groups.
    auto retry = [&](auto change) {
        JobSummary s = summary;
        change(s);
        return SummarySheetModel(JobID{1}, "", s, nullptr).canRetry;
    };
    EXPECT_FALSE(retry([](JobSummary& s) { s.operation = OperationKind::rename; }));
    EXPECT_FALSE(retry([](JobSummary& s) { s.isSync = true; }));
    EXPECT_FALSE(retry([](JobSummary& s) { s.isZipPack = true; }));
    EXPECT_FALSE(retry([](JobSummary& s) {
        s.quiet.push_back(s.loud[0]);
        s.loud.erase(s.loud.begin());
    }));
}

TEST(SummarySheetModelTest, SyncGroupsNameTheirTargetsWhenTheRowsFitThePlan) {
    JournalBuilder j;
    j.journal.plan.isSync = true;
    j.add(PlannedAction::copyFile(CommitMode::overwrite), "/links/a", "/rechts/a", EntryState::failed());
    j.add(PlannedAction::copyFile(CommitMode::create), "/links/b", "/rechts/b", EntryState::failed());
    JobSummary summary;
    summary.isSync = true;
    summary.total = 2;
    summary.loud = {group(failedCopy(), {"/links/a", "/links/b"}, {0, 1}),
                    group(failedCopy(ENOSPC), {"/links/a", "/links/b"}, {1}),
                    group(failedCopy(EACCES), {"/links/a"}, {5})};
    const SummarySheetModel model(JobID{2}, "Abgleichen", summary, &j.journal);
    EXPECT_EQ(model.loud[0].sources, (std::vector<std::string>{"/rechts/a", "/rechts/b"}));
    EXPECT_EQ(model.loud[0].secondary, (std::vector<std::string>{"/links/a", "/links/b"}));
    // A row list shorter than the sources, or a row beyond the plan: the sources stand.
    EXPECT_EQ(model.loud[1].sources, (std::vector<std::string>{"/links/a", "/links/b"}));
    EXPECT_EQ(model.loud[2].sources, (std::vector<std::string>{"/links/a"}));
    EXPECT_TRUE(model.loud[1].secondary.empty());
    EXPECT_TRUE(model.loud[2].secondary.empty());
    EXPECT_TRUE(model.protocolRows[0].sourceIsSecondary);

    // Without a journal the summary's own paths stand.
    EXPECT_EQ(SummarySheetModel(JobID{2}, "", summary, nullptr).loud[0].sources,
              (std::vector<std::string>{"/links/a", "/links/b"}));
}

TEST(SummarySheetModelTest, ProtocolRowsTellStateDetailBytesAndChange) {
    JournalBuilder j;
    j.journal.plan.isSync = true;
    j.add(PlannedAction::copyFile(CommitMode::overwrite), "/s/a", "/t/a", EntryState::done(), [](JournalEntry& e) {
        e.bytesTransferred = 1000;
        e.replacedWithoutUndo = true;
    });
    j.add(PlannedAction::copyFile(CommitMode::overwrite), "/s/b", "/t/b", EntryState::failed(), [](JournalEntry& e) {
        e.rawErrno = EACCES;
        e.replacedWithoutUndo = true;
    });
    j.add(PlannedAction::move(CommitMode::create), "/s/c", "/t/c", EntryState::failed(),
          [](JournalEntry& e) { e.epermCause = EPERMCause::possiblyTCC; });
    j.add(PlannedAction::makeDirectory(), "/s/d", "/t/d", EntryState::failed(), [](JournalEntry& e) {
        e.rawErrno = EPERM;
        e.epermCause = EPERMCause::stickyParent;
    });
    j.journal.results.push_back(std::nullopt);  // a planned row without a result yet
    j.journal.plan.entries.push_back(j.journal.plan.entries.front());
    j.addWithoutResult("/s/f", "/t/f");  // beyond the end of the results

    JobSummary summary;
    summary.isSync = true;
    summary.total = 6;
    const auto rows = SummarySheetModel(JobID{3}, "", summary, &j.journal).protocolRows;
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (SummarySheetModel::ProtocolRow{0, "/s/a", "/t/a", "erledigt", "nicht rückgängig", "1 kB",
                                                       "ersetzt: /t/a", true}));
    EXPECT_EQ(rows[1].detail, "Keine Berechtigung — nicht rückgängig");
    EXPECT_EQ(rows[1].state, "fehlgeschlagen");
    EXPECT_EQ(rows[1].changed, "");  // not done
    EXPECT_EQ(rows[2].detail, "Vermutlich von einer Sicherheitsrichtlinie verweigert (AppArmor, SELinux)");
    EXPECT_EQ(rows[3].detail, "Keine Berechtigung — Sticky-Bit am Elternordner");
    for (std::size_t i : {4u, 5u}) {
        EXPECT_EQ(rows[i].state, "wartet");
        EXPECT_EQ(rows[i].detail + rows[i].bytes + rows[i].changed, "");
    }
    EXPECT_EQ(rows[5].target, "/t/f");

    // Outside a sync nothing is told as changed.
    j.journal.plan.isSync = false;
    summary.isSync = false;
    EXPECT_EQ(SummarySheetModel(JobID{3}, "", summary, &j.journal).protocolRows[0].changed, "");
}

TEST(SummarySheetModelTest, NotesFollowTheCountLines) {
    JournalBuilder j;
    j.add(PlannedAction::copyFile(CommitMode::create), "/s/a", "/t/a", EntryState::failed(),
          [](JournalEntry& e) { e.leftoverTemp = p("/t/.zorv-tmp-1"); });
    j.add(PlannedAction::makeDirectory(), "/s/b", "/t/b", EntryState::failed(), [](JournalEntry& e) {
        e.leftoverTemp = FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv/.zorv-dir-2");  // a folder on a server
    });
    j.journal.plan.zipCaseTwins = {{"a", "A"}};
    JobSummary summary;
    summary.isSync = true;
    summary.total = 2;
    summary.done = 1;
    summary.replacedWithoutUndo = 1;
    const auto lines = SummarySheetModel(JobID{5}, "", summary, &j.journal).lines;
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Ordner unter einem Hilfsnamen geblieben, nichts wurde gelöscht: /t/.zorv-tmp-1",
                         "Temp-Datei auf dem Server geblieben: /srv/.zorv-dir-2",
                         "Enthält Namen, die sich nur in Groß- und Kleinschreibung unterscheiden: a, A. Beim Entpacken "
                         "auf einen Datenträger, der Groß- und Kleinschreibung nicht unterscheidet (etwa FAT oder exFAT), kann eine Datei "
                         "die andere ersetzen.",
                         "Abgleichen wird nicht wiederholt: „Neu vergleichen“ zeigt den neuen Stand.",
                         "Ersetzen ohne Sicherung: Die Zeilen mit „nicht rückgängig“ im Protokoll lassen sich nicht "
                         "zurücknehmen."}));

    // A finished sync says nothing about repeating; without a journal there are no leftover lines.
    summary.done = 2;
    summary.replacedWithoutUndo = 0;
    EXPECT_TRUE(SummarySheetModel(JobID{5}, "", summary, nullptr).lines.empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
