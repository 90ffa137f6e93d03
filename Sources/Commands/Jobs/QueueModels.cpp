#include "Commands/Jobs/QueueModels.h"

#include "Commands/SummaryText.h"
#include "Commands/Localization.h"
#include "Commands/Undo/UndoMenuTitle.h"
#include "FileKitCore/ByteSum.h"

#include <algorithm>
#include <numeric>

namespace zorvik::commands {

using filekitcore::JobState;

namespace {

std::string stateWord(const TrackedJob& job) {
    if (!job.state) return localized("wartet");
    switch (*job.state) {
        case JobState::running: return localized("läuft");
        case JobState::completed: {
            // A job that ended normally may still have done none or only some of its rows.
            const auto& outcome = job.outcome;
            if (!outcome || !outcome->fellShort()) return localized("fertig");
            if (outcome->done > 0) return localized("teilweise erledigt");
            return outcome->failed > 0 ? localized("fehlgeschlagen") : localized("abgebrochen");
        }
        case JobState::attentionRequired: return localized("Fragen offen");
        case JobState::cancelled: return localized("abgebrochen");
        case JobState::aborted: break;
    }
    return localized("abgebrochen (Fehler)");
}

std::string progressDetail(const fileops::JobProgress& progress) {
    std::string text = localized(LocalizationValue(
        "%lld von %lld", {std::to_string(progress.rowsFinished), std::to_string(progress.rowsTotal)}));
    if (progress.bytesTotal < 1) return text;
    text += " \u00B7 ";
    text += localized(LocalizationValue(
        "%@ von %@",
        {SummaryText::bytes(filekitcore::ByteSum::clamped(progress.bytesFinished, progress.bytesInFlight)), SummaryText::bytes(progress.bytesTotal)}));
    return text;
}

// For an ended job whose rows fell short: what was done and what became of the others, in the
// words of its summary, and the bytes of the rows done.
std::string outcomeDetail(const JobOutcome& outcome, const std::optional<fileops::JobProgress>& progress) {
    const auto number = [](std::int64_t n) { return std::to_string(n); };
    std::string text =
        localized(LocalizationValue("%lld von %lld erledigt", {number(outcome.done), number(outcome.total)}));
    const auto add = [&](std::int64_t n, const char* key) {
        if (n > 0) text += " \u00B7 " + localized(LocalizationValue(key, {number(n)}));
    };
    add(outcome.failed, "%lld fehlgeschlagen");
    add(outcome.cancelled, "%lld abgebrochen");
    add(outcome.unfinished, "%lld ohne Ausgang");
    if (progress && progress->bytesTotal >= 1) {
        text += " \u00B7 ";
        text += localized(LocalizationValue(
            "%@ von %@", {SummaryText::bytes(std::min(outcome.bytesDone, progress->bytesTotal)),
                          SummaryText::bytes(progress->bytesTotal)}));
    }
    return text;
}

}  // namespace

std::optional<double> QueueIndicatorModel::fractionOf(const fileops::JobProgress& progress) {
    const std::int64_t done = filekitcore::ByteSum::clamped(progress.bytesFinished, progress.bytesInFlight);
    double value = 0;
    if (progress.bytesTotal > 0 && done > 0) {
        value = static_cast<double>(done) / static_cast<double>(progress.bytesTotal);
    } else if (progress.rowsTotal > 0) {
        value = static_cast<double>(progress.rowsFinished) / static_cast<double>(progress.rowsTotal);
    } else {
        return std::nullopt;
    }
    return std::clamp(value, 0.0, 1.0);
}

QueueIndicatorModel QueueIndicatorModel::make(const std::vector<TrackedJob>& jobs) {
    QueueIndicatorModel model;
    std::vector<double> fractions;
    for (const TrackedJob& job : jobs) {
        if (job.isOpen()) {
            ++model.activeCount;
            if (job.progress) {
                if (auto f = fractionOf(*job.progress)) fractions.push_back(*f);
            }
        } else {
            model.attentionCount = filekitcore::ByteSum::clamped(model.attentionCount, job.openQuestions);
        }
    }
    if (!fractions.empty()) {
        model.fraction = std::accumulate(fractions.begin(), fractions.end(), 0.0) / static_cast<double>(fractions.size());
    }
    return model;
}

QueueRowModel QueueRowModel::make(const TrackedJob& job) {
    QueueRowModel row;
    row.id = job.id;
    row.title = job.title;
    row.openQuestions = job.openQuestions;
    row.stateText = stateWord(job);
    const bool ended = !job.isOpen();
    if (ended) {
        row.fraction = 1.0;
        if (job.outcome && job.outcome->fellShort())
            row.detailText = outcomeDetail(*job.outcome, job.progress);
        else if (job.progress)
            row.detailText = progressDetail(*job.progress);
    } else if (job.progress) {
        row.fraction = QueueIndicatorModel::fractionOf(*job.progress);
        row.detailText = progressDetail(*job.progress);
    }
    row.tierText = UndoMenuTitle::tierText(job.tier);
    row.canCancel = !ended;
    row.canAnswer = ended && job.openQuestions > 0;
    row.canDismiss = ended;
    row.canShowDetails = ended;
    return row;
}

QueueFooterModel QueueFooterModel::make(const std::vector<TrackedJob>& jobs,
                                        const std::vector<TrackedActivity>& activities) {
    QueueFooterModel footer;
    footer.showsCancelAll = QueueIndicatorModel::make(jobs).activeCount > 0;
    footer.showsDismissFinished =
        std::ranges::any_of(jobs, [](const TrackedJob& job) { return job.isFinishedWithoutQuestions(); }) ||
        std::ranges::any_of(activities, [](const TrackedActivity& a) { return a.isTerminal(); });
    return footer;
}

}  // namespace zorvik::commands
