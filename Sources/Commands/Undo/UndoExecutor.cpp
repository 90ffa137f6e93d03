// Performing an undo record: rows newest first, each step checked and booked into one outcome.

#include "Commands/Undo/UndoExecutor.h"

#include "Commands/Localization.h"
#include "Commands/Undo/UndoRecord.h"
#include "Commands/Undo/UndoSteps.h"
#include "FileKitCore/FileSystem.h"
#include "FileOps/Engine/CommitEngine.h"
#include "FileOps/Engine/RenameStep.h"
#include "FileOps/Undo/UndoTaggedNames.h"

#include <cerrno>
#include <ranges>
#include <variant>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::UndoStep;

std::string UndoExecutor::previousName(std::string_view name, int counter) {
    return fileops::UndoTaggedNames::taggedName(name, localized(std::string(fileops::UndoTaggedNames::previousLabel)), counter);
}

std::string UndoExecutor::asideName(std::string_view name, int counter) {
    return fileops::UndoTaggedNames::taggedName(name, localized(std::string(fileops::UndoTaggedNames::asideLabel)), counter);
}

namespace undo {

namespace {

// Removes the folders made for a move that failed, innermost first; failures do not matter.
void removeCreatedFolders(const std::vector<FSPath>& created, FileSystem& fs) {
    for (const auto& folder : std::views::reverse(created)) (void)fs.removeDirectory(folder);
}

// The entry a half move's copy stands for: the copy itself.
template <class S>
FSPath firstPath(const S& step) {
    if constexpr (std::is_same_v<S, UndoStep::MoveBack>) return step.from;
    else if constexpr (std::is_same_v<S, UndoStep::RevertHalfMove>) return step.copy;
    else if constexpr (std::is_same_v<S, UndoStep::RemoveCreated>) return step.path;
    else return {};
}

void book(const StepResult& result, UndoOutcome& outcome, bool nested = false) {
    switch (result.kind) {
    case StepResult::Kind::applied: ++outcome.applied; break;
    case StepResult::Kind::heldByKept: break;
    case StepResult::Kind::keptChanged: outcome.kept.push_back(result.path); break;
    case StepResult::Kind::setAside:
        outcome.kept.push_back(result.path);
        outcome.setAside.push_back({result.path, result.previous});
        break;
    case StepResult::Kind::strandedAside:
        outcome.kept.push_back(result.path);
        if (result.aside->kind == Parked::Kind::hidden) outcome.stranded.push_back(result.aside->version);
        else outcome.changedAside.push_back(result.aside->version);
        outcome.touched = true;
        break;
    case StepResult::Kind::leavingHiddenCopy:
        if (nested) break;
        outcome.hiddenCopies.push_back(*result.hiddenCopy);
        book(*result.inner, outcome, true);
        break;
    }
}

void book(const AnyError& error, const UndoStep& step, UndoOutcome& outcome) {
    if (const auto* trashFailure = error.as<TrashFailure>()) {
        outcome.failures.push_back({step, errnoOf(trashFailure->cause)});
        outcome.trashFailed.push_back(trashFailure->path);
        return;
    }
    if (const auto* restore = error.as<RestoreFailure>()) {
        if (!restore->unchanged) outcome.touched = true;
        outcome.failures.push_back({step, errnoOf(restore->cause)});
        if (restore->rest.kind == Rest::Kind::setAside) outcome.setAside.push_back(*restore->rest.version);
        if (restore->rest.kind == Rest::Kind::hidden) {
            outcome.hidden.push_back(*restore->rest.version);
            if (restore->unchanged) outcome.retryableHidden.push_back(*restore->rest.version);
        }
        if (restore->stranded) {
            outcome.touched = true;
            outcome.stranded.push_back(*restore->stranded);
        }
        if (restore->changedAside) {
            outcome.touched = true;
            outcome.changedAside.push_back(*restore->changedAside);
        }
        return;
    }
    if (const auto* stranded = error.as<fileops::RenameStepError>()) {
        outcome.touched = true;
        const FSPath home = std::visit([](const auto& s) { return firstPath(s); }, step.value);
        const bool names = std::holds_alternative<UndoStep::MoveBack>(step.value) ||
                           std::holds_alternative<UndoStep::RevertHalfMove>(step.value) ||
                           std::holds_alternative<UndoStep::RemoveCreated>(step.value);
        if (names) outcome.stranded.push_back({home, stranded->intermediate});
    }
    outcome.failures.push_back({step, errnoOf(error)});
}

}  // namespace

bool sourceFolderStands(const FSPath& source, const std::optional<EntryIdentity>& original, FileSystem& fs) {
    const auto parent = source.parent();
    if (!parent || !original) return false;
    const auto* device = original->id.asInode();
    if (device == nullptr) return false;
    auto item = fs.stat(*parent);
    if (!item || item->kind != FileKind::directory) return false;
    const auto* folder = item->id.asInode();
    return folder != nullptr && folder->dev == device->dev;
}

bool crossesVolumes(const AnyError& error) { return errnoOf(error) == EXDEV; }

Step<StepResult> copyBack(const FSPath& from, const FSPath& to, const std::optional<EntryIdentity>& identity,
                          const AnyError& refusal, bool& touched, FileSystem& fs) {
    if (auto item = fs.stat(from); !item) return std::unexpected(item.error());
    else if (item->kind == FileKind::directory) return std::unexpected(refusal);
    bool changed = false;
    auto unchanged = [&](const FSPath&) -> filekitcore::FSResult<void> {
        auto still = isStillTheMovedEntry(identity, from, fs);
        if (!still) return std::unexpected(still.error());
        if (*still) return {};
        changed = true;
        return std::unexpected(AnyError(filekitcore::WriteError::posix(ECANCELED, from)));
    };
    auto written = fileops::CommitEngine::writeFile(from, to, fs, filekitcore::CommitMode::create,
                                                    filekitcore::Durability::standard, false, {}, unchanged);
    if (!written) {
        if (changed) return StepResult::keptChanged(from);
        return std::unexpected(written.error());
    }
    // From here on the entry stands at `to`: whatever stops the removal leaves both.
    if (auto still = unchanged(from); !still) {
        if (isGone(from, fs)) return StepResult::applied();
        touched = true;
        if (changed) return StepResult::keptChanged(from);
        return std::unexpected(still.error());
    }
    if (auto removed = fs.removeFile(from); !removed && !(errnoOf(removed.error()) == ENOENT && isGone(from, fs))) {
        touched = true;
        return std::unexpected(removed.error());
    }
    return StepResult::applied();
}

Step<StepResult> moveBackAndPutBack(const FSPath& from, const FSPath& to, const std::optional<EntryIdentity>& identity,
                                    const std::optional<FSPath>& backup, bool& touched, FileSystem& fs) {
    std::optional<AnyError> moveError;
    bool moved = false;
    auto still = isStillTheMovedEntry(identity, from, fs);
    if (!still) {
        moveError = still.error();
    } else if (*still) {
        const auto created = makeMissingParents(to, touched, fs);
        auto relocated = fs.relocate(from, to);
        Step<StepResult> back = StepResult::applied();
        if (!relocated) back = std::unexpected(relocated.error());
        if (!relocated && crossesVolumes(relocated.error()))
            back = copyBack(from, to, identity, relocated.error(), touched, fs);
        if (back && back->kind == StepResult::Kind::applied) {
            moved = true;
        } else {
            removeCreatedFolders(created, fs);
            if (!back) moveError = back.error();
        }
    }
    if (!backup) {
        if (moveError) return std::unexpected(*moveError);
        return moved ? StepResult::applied() : StepResult::keptChanged(from);
    }
    auto put = putBack(*backup, from, fs);
    if (!put) {
        RestoreFailure rescued = rescue(*backup, from, put.error(), fs);
        return std::unexpected(RestoreFailure(moveError ? *moveError : rescued.cause, rescued.rest));
    }
    if (moveError) {
        const Rest rest = put->kind == StepResult::Kind::setAside ? Rest::setAside({from, put->previous}) : Rest::none();
        return std::unexpected(RestoreFailure(*moveError, rest));
    }
    return put;
}

Step<StepResult> apply(const UndoStep& step, const UndoRow& row, const std::vector<FSPath>& keptSoFar, bool& touched,
                       FileSystem& fs) {
    if (const auto* s = std::get_if<UndoStep::MoveBack>(&step.value)) {
        auto still = isStillTheMovedEntry(s->landed, s->from, fs);
        if (!still) return std::unexpected(still.error());
        if (!*still) return StepResult::keptChanged(s->from);
        const auto created = makeMissingParents(s->to, touched, fs);
        auto relocated = fileops::RenameStep::relocate(s->from, s->to, fs);
        if (relocated) return StepResult::applied();
        if (crossesVolumes(relocated.error())) {
            auto copied = copyBack(s->from, s->to, s->landed, relocated.error(), touched, fs);
            if (copied && copied->kind == StepResult::Kind::applied) return copied;
            removeCreatedFolders(created, fs);
            return copied;
        }
        removeCreatedFolders(created, fs);
        return std::unexpected(relocated.error());
    }
    if (const auto* s = std::get_if<UndoStep::RestoreFromTrash>(&step.value)) {
        auto still = isStillTheMovedEntry(s->landed, s->trashURL, fs);
        if (!still) return std::unexpected(still.error());
        if (!*still) return StepResult::keptChanged(s->trashURL);
        (void)makeMissingParents(s->original, touched, fs);
        auto relocated = fs.relocate(s->trashURL, s->original);
        if (!relocated) return std::unexpected(relocated.error());
        return StepResult::applied();
    }
    if (const auto* s = std::get_if<UndoStep::RestoreBackup>(&step.value)) {
        if (row.form != fileops::PlannedAction::Form::move) return restoreOverCopy(s->backup, s->over, s->identity, fs);
        return moveBackAndPutBack(row.target, row.source, s->landed, s->backup, touched, fs);
    }
    if (const auto* s = std::get_if<UndoStep::RevertHalfMove>(&step.value)) {
        auto still = isStillTheMovedEntry(s->original, s->source, fs);
        if (still && *still) {
            if (!s->backup) return removeCreated(s->copy, s->identity, keptSoFar, fs);
            return restoreOverCopy(*s->backup, s->copy, s->identity, fs);
        }
        if (!still && errnoOf(still.error()) == ENOENT && sourceFolderStands(s->source, s->original, fs))
            return moveBackAndPutBack(s->copy, s->source, s->identity, s->backup, touched, fs);
        if (!s->backup) return StepResult::keptChanged(s->copy);
        auto previous = setAside(*s->backup, s->copy, fs);
        if (!previous) return std::unexpected(rescue(*s->backup, s->copy, previous.error(), fs));
        return StepResult::setAside(s->copy, *previous);
    }
    if (const auto* s = std::get_if<UndoStep::RemoveCreated>(&step.value))
        return removeCreated(s->path, s->identity, keptSoFar, fs);

    const auto& path = std::get<UndoStep::RecreateDirectory>(step.value).path;
    (void)makeMissingParents(path, touched, fs);
    auto made = fs.makeDirectory(path);
    if (made) return StepResult::applied();
    if (errnoOf(made.error()) != EEXIST) return std::unexpected(made.error());
    auto item = fs.stat(path);
    if (!item) return std::unexpected(item.error());
    if (item->kind == FileKind::directory) return StepResult::applied();
    return std::unexpected(made.error());
}

}  // namespace undo

UndoOutcome UndoExecutor::perform(const UndoRecord& record, filekitcore::FileSystem& fs) {
    UndoOutcome outcome;
    std::vector<const UndoStep::RecreateDirectory*> recreated;
    for (const auto& row : std::views::reverse(record.rows)) {
        if (!row.step) continue;
        const std::vector<FSPath> keptSoFar = outcome.kept;
        auto result = undo::apply(*row.step, row, keptSoFar, outcome.touched, fs);
        if (const auto* folder = std::get_if<UndoStep::RecreateDirectory>(&row.step->value);
            folder && folder->modified && result && result->kind == undo::StepResult::Kind::applied)
            recreated.push_back(folder);
        if (result) undo::book(*result, outcome);
        else undo::book(result.error(), *row.step, outcome);
    }
    // The folders made again get their old time back once their entries have returned.
    for (const auto* folder : recreated) (void)fs.setModificationTime(folder->path, *folder->modified);
    return outcome;
}

}  // namespace zorvik::commands
