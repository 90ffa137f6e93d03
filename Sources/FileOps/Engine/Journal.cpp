#include "FileOps/Engine/Journal.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/ByteSum.h"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::fileops {

using filekitcore::EntryState;
using filekitcore::FSPath;
using filekitcore::JournalEntry;
using StateKind = EntryState::Kind;

std::size_t JobSummary::loudCount() const {
    return std::accumulate(loud.begin(), loud.end(), std::size_t{0},
                           [](std::size_t n, const Group& g) { return n + g.count(); });
}

std::size_t JobSummary::quietCount() const {
    return std::accumulate(quiet.begin(), quiet.end(), std::size_t{0},
                           [](std::size_t n, const Group& g) { return n + g.count(); });
}

std::vector<JournalEntry> Journal::entries() const {
    std::vector<JournalEntry> out;
    for (const auto& slot : results)
        if (slot) out.push_back(*slot);
    return out;
}

std::vector<JournalEntry> Journal::needsAttention() const {
    std::vector<JournalEntry> out;
    for (const auto& slot : results)
        if (slot && slot->state.kind() == StateKind::needsAttention) out.push_back(*slot);
    return out;
}

AttentionReason Journal::attentionReason(const PlannedEntry& row, const JournalEntry& entry) {
    using Form = PlannedAction::Form;
    switch (row.action.form()) {
        case Form::copyFile:
            return row.action.mode() == CommitMode::overwrite ? AttentionReason::sourceChanged()
                                                               : AttentionReason::undetermined();
        case Form::move:
        case Form::removeSourceFile:
            return AttentionReason::sourceChanged();
        case Form::needsAttention:
            return AttentionReason::planned(row.action.conflict()->kind);
        case Form::removeSourceDirectory:
            return entry.rawErrno == ENOTEMPTY ? AttentionReason::directoryNotEmpty()
                                               : AttentionReason::undetermined();
        default:
            return AttentionReason::undetermined();
    }
}

namespace {

// Groups of one cause each, in the order of their first rows.
class GroupBuilder {
public:
    void add(const JobSummary::Cause& cause, const FSPath& source, std::size_t row) {
        auto [at, inserted] = index_.try_emplace(cause, groups_.size());
        if (inserted) groups_.push_back({cause, {}, {}});
        groups_[at->second].sources.push_back(source);
        groups_[at->second].rows.push_back(row);
        ++added_;
    }
    std::size_t added() const { return added_; }
    std::vector<JobSummary::Group> groups() && { return std::move(groups_); }

private:
    std::unordered_map<JobSummary::Cause, std::size_t> index_;
    std::vector<JobSummary::Group> groups_;
    std::size_t added_ = 0;
};

}  // namespace

JobSummary Journal::summary() const {
    JobSummary summary;
    GroupBuilder loud, quiet;
    for (std::size_t i = 0; i < results.size() && i < plan.entries.size(); ++i) {
        if (!results[i]) continue;
        const JournalEntry& entry = *results[i];
        const PlannedEntry& row = plan.entries[i];
        summary.bytesMoved = filekitcore::ByteSum::clamped(summary.bytesMoved, entry.bytesTransferred);
        if (entry.replacedWithoutUndo) ++summary.replacedWithoutUndo;
        switch (entry.state.kind()) {
            case StateKind::failed:
                loud.add({JobSummary::Cause::Failed{row.action.form(), entry.state.bucket(), entry.rawErrno,
                                                    entry.epermCause, entry.failureCause}},
                         entry.source, i);
                break;
            case StateKind::skipped: {
                std::optional<SkipReason> reason;
                if (const auto* planned = row.action.skipReason()) reason = *planned;
                else if (entry.failureCause && entry.failureCause->finding() &&
                         entry.failureCause->finding()->kind() == filekitcore::ArchiveExtractFinding::Kind::refused &&
                         entry.failureCause->finding()->reason())
                    reason = SkipReason::archive(*entry.failureCause->finding()->reason());
                (entry.state.loud() ? loud : quiet).add({JobSummary::Cause::Skipped{reason}}, entry.source, i);
                break;
            }
            case StateKind::done:
                ++summary.done;
                summary.bytesDone = filekitcore::ByteSum::clamped(summary.bytesDone, entry.bytesTransferred);
                if (entry.cloned) ++summary.cloned;
                break;
            case StateKind::needsAttention:
                loud.add({JobSummary::Cause::NeedsAttention{attentionReason(row, entry)}}, entry.source, i);
                break;
            case StateKind::cancelled:
                ++summary.cancelled;
                break;
            case StateKind::changedSinceCompare:
                loud.add({JobSummary::Cause::ChangedSinceCompare{}}, entry.source, i);
                break;
            case StateKind::pending:
            case StateKind::running:
            case StateKind::serverUnresponsive:
                break;
        }
    }
    summary.operation = plan.operation;
    summary.unresolvedOperationConflicts = plan.unresolvedOperationConflicts;
    summary.isSync = plan.isSync;
    summary.isZipPack = plan.isZipPack;
    summary.total = plan.entries.size();
    summary.unfinished = summary.total - summary.done - summary.cancelled - loud.added() - quiet.added();
    summary.loud = std::move(loud).groups();
    summary.quiet = std::move(quiet).groups();
    return summary;
}

std::vector<RetryRoot> Journal::retrySources() const {
    if (plan.operation == OperationKind::rename) return {};
    const bool removes = plan.operation == OperationKind::trash || plan.operation == OperationKind::delete_;
    std::vector<RetryRoot> roots;
    std::unordered_set<FSPath> taken;
    for (std::size_t i = 0; i < results.size() && i < plan.entries.size(); ++i) {
        if (!results[i] || results[i]->state.kind() != StateKind::failed) continue;
        const JournalEntry& entry = *results[i];
        const PlannedEntry& row = plan.entries[i];
        if (!entry.source.lastComponent()) continue;
        const auto form = row.action.form();
        if (!removes && (form == PlannedAction::Form::removeSourceFile ||
                         form == PlannedAction::Form::removeSourceDirectory))
            continue;
        const auto parent = row.target.parent();
        if (!parent) continue;
        if (!taken.insert(entry.source).second) continue;
        roots.push_back({entry.source, *parent});
    }
    return minimalRoots(roots);
}

std::vector<RetryRoot> Journal::minimalRoots(const std::vector<RetryRoot>& roots) {
    std::vector<RetryRoot> sorted = roots;
    std::ranges::stable_sort(sorted, [](const RetryRoot& a, const RetryRoot& b) {
        if (a.source.isAbsolute() != b.source.isAbsolute()) return !a.source.isAbsolute();
        return std::ranges::lexicographical_compare(a.source.components(), b.source.components());
    });
    std::unordered_set<FSPath> covered;
    const RetryRoot* kept = nullptr;
    for (const auto& root : sorted) {
        if (kept != nullptr && root.source.isDescendant(kept->source, false)) covered.insert(root.source);
        else kept = &root;
    }
    if (covered.empty()) return roots;
    std::vector<RetryRoot> out;
    for (const auto& root : roots)
        if (!covered.contains(root.source)) out.push_back(root);
    return out;
}

}  // namespace zorvik::fileops

std::size_t std::hash<zorvik::fileops::RetryRoot>::operator()(const zorvik::fileops::RetryRoot& root) const noexcept {
    std::size_t h = 0;
    zorvik::filekitcore::hashField(h, root.source);
    zorvik::filekitcore::hashField(h, root.targetParent);
    return h;
}

std::size_t std::hash<zorvik::fileops::JobSummary::Cause>::operator()(
    const zorvik::fileops::JobSummary::Cause& cause) const noexcept {
    using zorvik::filekitcore::hashCombine;
    using zorvik::filekitcore::hashField;
    using Cause = zorvik::fileops::JobSummary::Cause;
    std::size_t h = cause.value.index();
    if (const auto* failed = std::get_if<Cause::Failed>(&cause.value)) {
        hashCombine(h, static_cast<std::size_t>(failed->form));
        hashCombine(h, failed->bucket ? 1 + static_cast<std::size_t>(*failed->bucket) : 0);
        hashCombine(h, failed->code ? 1 + static_cast<std::size_t>(*failed->code) : 0);
        hashCombine(h, failed->epermCause ? 1 + static_cast<std::size_t>(*failed->epermCause) : 0);
        hashCombine(h, failed->failureCause ? 1 + failed->failureCause->hashValue() : 0);
    } else if (const auto* skipped = std::get_if<Cause::Skipped>(&cause.value)) {
        hashCombine(h, skipped->reason ? 1 + std::hash<zorvik::fileops::SkipReason>{}(*skipped->reason) : 0);
    } else if (const auto* attention = std::get_if<Cause::NeedsAttention>(&cause.value)) {
        hashField(h, attention->reason);
    }
    return h;
}

std::size_t std::hash<zorvik::fileops::JobSummary::Group>::operator()(
    const zorvik::fileops::JobSummary::Group& group) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t h = 0;
    hashField(h, group.cause);
    for (const auto& source : group.sources) hashField(h, source);
    for (const auto row : group.rows) hashField(h, row);
    return h;
}

std::size_t std::hash<zorvik::fileops::JobSummary>::operator()(const zorvik::fileops::JobSummary& s) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t h = static_cast<std::size_t>(s.operation);
    for (const std::size_t n : {s.total, s.done, s.cancelled, s.unfinished, s.cloned, s.replacedWithoutUndo})
        hashField(h, n);
    hashField(h, s.bytesDone);
    hashField(h, s.bytesMoved);
    for (const auto& group : s.loud) hashField(h, group);
    hashField(h, s.loud.size());
    for (const auto& group : s.quiet) hashField(h, group);
    for (const auto& conflict : s.unresolvedOperationConflicts) hashField(h, conflict);
    hashField(h, s.isSync);
    hashField(h, s.isZipPack);
    return h;
}
