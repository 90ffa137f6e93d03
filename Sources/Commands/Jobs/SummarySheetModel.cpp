#include "Commands/Jobs/SummarySheetModel.h"

#include "Commands/Jobs/ConflictSheetModel.h"

#include "Commands/Localization.h"
#include "Commands/ShownName.h"
#include "Commands/SummaryText.h"
#include "FileOps/Engine/Journal.h"

#include <type_traits>

namespace zorvik::commands {

namespace {

using filekitcore::JournalEntry;
using fileops::JobSummary;
using fileops::Journal;
using fileops::OperationKind;
using fileops::OperationPlan;

std::string number(std::size_t n) { return std::to_string(n); }

bool isFailure(const JobSummary::Cause& cause) { return std::holds_alternative<JobSummary::Cause::Failed>(cause.value); }

std::vector<std::string> displayed(const std::vector<filekitcore::FSPath>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& path : paths) out.push_back(shownName(path.posix()));
    return out;
}

SummarySheetModel::Group makeGroup(const JobSummary::Group& group, std::size_t id, bool isLoud,
                                   const OperationPlan* syncPlan) {
    SummarySheetModel::Group out;
    out.id = id;
    out.title = SummaryText::cause(group.cause);
    out.count = group.count();
    out.isLoud = isLoud;
    out.isRetryable = isFailure(group.cause);
    out.sources = displayed(group.sources);
    // A sync group names the targets it changed, with its sources beside them, when its row
    // numbers fit the plan.
    if (syncPlan != nullptr && !group.rows.empty() && group.rows.size() == group.sources.size()) {
        bool fits = true;
        for (std::size_t row : group.rows) fits = fits && row < syncPlan->entries.size();
        if (fits) {
            out.sources.clear();
            for (std::size_t row : group.rows) {
                out.sources.push_back(shownName(syncPlan->entries[row].target.posix()));
                out.secondary.push_back(shownName(syncPlan->entries[row].source.path.posix()));
            }
        }
    }
    return out;
}

std::vector<std::string> countLines(const JobSummary& summary) {
    std::size_t failed = 0, skipped = 0, open = 0, changed = 0;
    for (const auto& group : summary.loud) {
        std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, JobSummary::Cause::Failed>) failed += group.count();
                else if constexpr (std::is_same_v<C, JobSummary::Cause::Skipped>) skipped += group.count();
                else if constexpr (std::is_same_v<C, JobSummary::Cause::NeedsAttention>) open += group.count();
                else changed += group.count();
            },
            group.cause.value);
    }
    std::vector<std::string> lines;
    auto add = [&](std::size_t n, const char* text) {
        if (n > 0) lines.push_back(localized({text, {number(n)}}));
    };
    add(failed, "%lld fehlgeschlagen");
    add(skipped, "%lld übersprungen (laut)");
    add(summary.quietCount(), "%lld still übersprungen");
    add(summary.cancelled, "%lld abgebrochen");
    add(open, "%lld offene Fragen");
    add(changed, "%lld seit dem Vergleich geändert, nicht geschrieben");
    add(summary.unfinished, "%lld ohne Ausgang");
    add(summary.cloned, "%lld Dateien geklont");
    if (summary.bytesDone > 0) {
        if (summary.operation == OperationKind::copy) {
            lines.push_back(localized({"%@ kopiert", {SummaryText::bytes(summary.bytesDone)}}));
        } else if (summary.operation == OperationKind::move) {
            lines.push_back(localized({"%@ verschoben", {SummaryText::bytes(summary.bytesDone)}}));
        }
    }
    return lines;
}

std::vector<std::string> leftoverTempLines(const Journal& journal) {
    std::vector<std::string> lines;
    for (const auto& result : journal.results) {
        if (!result || !result->leftoverTemp) continue;
        const auto& temp = *result->leftoverTemp;
        lines.push_back(temp.isLocal()
                            ? localized({"Ordner unter einem Hilfsnamen geblieben, nichts wurde gelöscht: %@", {temp.posix()}})
                            : localized({"Temp-Datei auf dem Server geblieben: %@", {temp.posix()}}));
    }
    return lines;
}

std::string kernelDetail(const JournalEntry& entry) {
    std::optional<std::string> base;
    if (entry.rawErrno) base = SummaryText::errnoText(*entry.rawErrno);
    else if (entry.failureCause) base = SummaryText::failureCauseText(*entry.failureCause);
    if (entry.epermCause) {
        const std::string hint = SummaryText::epermHint(*entry.epermCause);
        return base ? *base + " — " + hint : hint;
    }
    return base.value_or(std::string());
}

std::string detail(const JournalEntry& entry) {
    std::string text = kernelDetail(entry);
    if (entry.replacedWithoutUndo) {
        const std::string note = localized("nicht rückgängig");
        text = text.empty() ? note : text + " — " + note;
    }
    return text;
}

std::vector<SummarySheetModel::ProtocolRow> protocolTable(const Journal& journal) {
    const OperationPlan& plan = journal.plan;
    std::vector<SummarySheetModel::ProtocolRow> rows;
    rows.reserve(plan.entries.size());
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const auto& entry = plan.entries[i];
        const JournalEntry* result = i < journal.results.size() && journal.results[i] ? &*journal.results[i] : nullptr;
        SummarySheetModel::ProtocolRow row;
        row.id = i;
        row.source = shownName(entry.source.path.posix());
        row.target = shownName(entry.target.posix());
        row.sourceIsSecondary = plan.isSync;
        if (result == nullptr) {
            row.state = localized("wartet");
        } else {
            row.state = SummaryText::state(result->state);
            row.detail = detail(*result);
            if (result->bytesTransferred >= 1) row.bytes = SummaryText::bytes(result->bytesTransferred);
            if (plan.isSync && result->state.kind() == filekitcore::EntryState::Kind::done) {
                row.changed = SummaryText::changedTarget(entry.action, row.target).value_or(std::string());
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

SummarySheetModel::SummarySheetModel(fileops::JobID job, std::string title, const JobSummary& summary,
                                     const Journal* journal)
    : job(job), title(std::move(title)), operation(summary.operation) {
    headline = localized({"%lld von %lld erledigt", {number(summary.done), number(summary.total)}});

    const OperationPlan* syncPlan = summary.isSync && journal != nullptr ? &journal->plan : nullptr;
    for (std::size_t i = 0; i < summary.loud.size(); ++i) loud.push_back(makeGroup(summary.loud[i], i, true, syncPlan));
    for (std::size_t i = 0; i < summary.quiet.size(); ++i) {
        quiet.push_back(makeGroup(summary.quiet[i], summary.loud.size() + i, false, syncPlan));
    }

    if (summary.operation != OperationKind::rename && !summary.isSync && !summary.isZipPack) {
        for (const auto& group : loud) canRetry = canRetry || group.isRetryable;
    }
    quietTotal = summary.quietCount();

    for (const auto& conflict : summary.unresolvedOperationConflicts) {
        std::string line = ConflictSheetModel::kindTitle(conflict.kind);
        if (conflict.detail && !conflict.detail->empty()) line += " — " + *conflict.detail;
        operationWide.push_back(std::move(line));
    }

    warns = !loud.empty() || !operationWide.empty() || summary.cancelled > 0;

    lines = countLines(summary);
    if (journal != nullptr) {
        for (auto& line : leftoverTempLines(*journal)) lines.push_back(std::move(line));
        for (const auto& twins : journal->plan.zipCaseTwins) lines.push_back(SummaryText::caseTwinsLine(twins));
    }
    if (summary.isSync && summary.done != summary.total) lines.push_back(SummaryText::syncNotRepeatedLine());
    if (summary.replacedWithoutUndo > 0) lines.push_back(SummaryText::replacedWithoutUndoLine());

    if (journal != nullptr) protocolRows = protocolTable(*journal);
}

}  // namespace zorvik::commands
