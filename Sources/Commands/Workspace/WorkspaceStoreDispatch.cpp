// Command dispatch: the context a command sees, explicit targets, the refusal chain, and the
// explanation of a refused key chord in the status line.

#include "Commands/Archives/ArchiveGuard.h"
#include "Commands/Archives/ConnectionCardGuard.h"
#include "Commands/Archives/RemoteRestriction.h"
#include "Commands/Compare/CompareCommands.h"
#include "Commands/Keymap/ChordBlockReason.h"
#include "Commands/Undo/UndoStack.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/EntryNameRules.h"

#include <algorithm>

namespace zorvik::commands {

namespace {

std::vector<filekitcore::FileID> ids(const std::vector<filekitcore::FileItem>& items) {
    std::vector<filekitcore::FileID> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(item.id);
    return out;
}

TransientStatus notice(std::string text) { return {std::move(text), false, TransientStatus::defaultDuration}; }

}  // namespace

bool WorkspaceStore::marksInFlight(const PaneStore& p) const { return p.hasMarksInFlight(); }

CommandContext WorkspaceStore::buildContext(const std::optional<std::vector<FileItem>>& explicitItems) const {
    const auto& sourcePane = *pane(activeSide_);
    const auto& targetPane = *pane(otherSide(activeSide_));
    const TabState& sourceTab = sourcePane.stack().active();
    const TabState& targetTab = targetPane.stack().active();
    const TypingPreviewState typing = typingPreviewState ? typingPreviewState() : TypingPreviewState::none();

    CommandContext c;
    c.source = sourceTab.pane;
    c.target = targetTab.pane;
    // The rule of CommandContext::selection, with the pane's own selection found without a walk
    // of its entries.
    if (c.source.listing.isFailed()) {
    } else if (explicitItems) {
        c.effectiveSelection = *explicitItems;
    } else if (!marksInFlight(sourcePane)) {
        c.effectiveSelection = sourcePane.effectiveSelection();
    }
    c.undoAvailable = !undo_->records().empty();
    c.quickViewOnActiveSide = editorSide_ == activeSide_ || quickViewSide_ == activeSide_;
    c.sourceTabIsWriteProtected = sourceTab.isWriteProtected();
    c.targetTabIsWriteProtected = targetTab.isWriteProtected();
    c.explicitTarget = explicitItems;
    c.editorIsOpen = editorSide_.has_value();
    c.editorHasDocument = editorSide_ && editor_ && editor_->file();
    c.editorOnActiveSide = editorSide_ == activeSide_;
    if (compare_) c.compare = compare_->commandState();
    c.sourceShowsTypingPreview = typing.sourcePreviewSide == activeSide_ || typing.previewSides.contains(activeSide_);
    c.targetShowsTypingPreview = typing.previewSides.contains(otherSide(activeSide_));
    c.sourceShowsConnectionCard = sourceTab.connectionAttempt.has_value();
    c.targetShowsConnectionCard = targetTab.connectionAttempt.has_value();
    return c;
}

// Everything else is read before this hop: the file system is asked on a worker, and the answer
// comes back on the main thread, where it is dropped when the store is gone.
void WorkspaceStore::withCapabilities(CommandContext context, std::function<void(CommandContext)> done) {
    auto shared = std::make_shared<CommandContext>(std::move(context));
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    workers_->submit([weak, shared, done = std::move(done), fs = services_.fileSystem, main = main_]() mutable {
        filekitcore::FSCapabilities capabilities;
        if (fs) {
            if (auto answer = fs->capabilities(shared->source.location.path, shared->target.location.path)) {
                capabilities = *answer;
            }
        }
        main->post([weak, shared, capabilities, done = std::move(done)] {
            if (!weak.lock()) return;
            shared->capabilities = capabilities;
            done(std::move(*shared));
        });
    });
}

void WorkspaceStore::context(std::optional<std::vector<FileItem>> selection, std::function<void(CommandContext)> done) {
    withCapabilities(buildContext(selection), std::move(done));
}

std::optional<std::vector<filekitcore::FileItem>> WorkspaceStore::explicitTarget(
    const CommandID& id, const std::vector<FileItem>& items) const {
    if (!CommandID::acceptingExplicitTarget().contains(id)) return std::nullopt;
    const auto& sourcePane = *pane(activeSide_);
    const PaneState& state = sourcePane.pane();
    if (items.empty() || state.listing.isFailed()) return std::nullopt;
    std::unordered_set<filekitcore::FileID> wanted;
    for (const auto& item : items) wanted.insert(item.id);
    std::vector<FileItem> resolved;
    for (const auto& entry : sourcePane.visibleEntries()) {
        if (wanted.contains(entry.id) && !filekitcore::EntryNameRules::isInternalName(entry.name)) {
            resolved.push_back(entry);
        }
    }
    if (resolved.size() != wanted.size()) return std::nullopt;
    if (id == CommandID::batchRename && ids(resolved) != ids(state.effectiveSelection())) return std::nullopt;
    return resolved;
}

bool WorkspaceStore::guardRefuses(const CommandID& id, const CommandContext& context) const {
    return writeProtectionReason(id, context) || ArchiveGuard::refuses(id, context) ||
           TypingPreviewGuard::refusal(id, context) || ConnectionCardGuard::refusal(id, context);
}

// The first rung of the refusal chain that refuses, with the message it posts.
std::optional<TransientStatus> WorkspaceStore::refusal(const CommandID& id, const CommandContext& context) const {
    if (auto kind = writeProtectionReason(id, context)) return status(*kind, context);
    if (ArchiveGuard::refuses(id, context)) return ArchiveGuard::status();
    if (auto s = TypingPreviewGuard::status(id, context)) return s;
    if (auto s = ConnectionCardGuard::status(id, context)) return s;
    return std::nullopt;
}

void WorkspaceStore::perform(const CommandID& id, std::optional<std::vector<FileItem>> on, CommandCompletion done) {
    if (!registry_->contains(id)) {
        done(std::unexpected(filekitcore::AnyError(CommandError::unknown(id))));
        return;
    }
    std::optional<std::vector<FileItem>> target;
    if (on) {
        target = explicitTarget(id, *on);
        if (!target) {
            done(std::unexpected(filekitcore::AnyError(CommandError::disabled(id))));
            return;
        }
        if (target->size() == 1) {
            auto& sourcePane = source();
            sourcePane.setCursor(CursorRow::item(sourcePane.pane().key(target->front())));
        }
    }
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    withCapabilities(buildContext(target), [weak, id, done = std::move(done)](CommandContext context) mutable {
        auto self = weak.lock();
        if (!self) return;
        const Command* command = self->registry_->find(id);
        auto refuse = [&] { done(std::unexpected(filekitcore::AnyError(CommandError::disabled(id)))); };
        if (auto status = self->refusal(id, context)) {
            self->post(*status);
            return refuse();
        }
        if (command == nullptr || !command->isEnabledIn(context)) return refuse();
        if (id == CommandID::batchRename &&
            ids(context.effectiveSelection) != ids(self->source().pane().effectiveSelection())) {
            return refuse();
        }
        if (self->onCommandWillPerform) self->onCommandWillPerform(id);
        command->run(context, *self, [weak, id, done = std::move(done)](CommandResult result) {
            if (result) {
                if (auto s = weak.lock(); s && s->onCommandPerformed) s->onCommandPerformed(id);
            }
            done(std::move(result));
        });
    });
}

void WorkspaceStore::perform(const KeyChord& chord, std::function<void(ChordResult)> done) {
    auto binding = keymap_.bindings.find(chord);
    if (binding == keymap_.bindings.end() || !registry_->contains(binding->second)) {
        done(ChordOutcome::unbound);
        return;
    }
    const CommandID id = binding->second;
    // A command whose part of the window is still to come takes its keys and does nothing.
    if (!registry_->find(id)->hasHandler()) {
        done(ChordOutcome::disabled);
        return;
    }
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    perform(id, std::nullopt, [weak, id, done = std::move(done)](CommandResult result) mutable {
        if (result) return done(ChordOutcome::performed);
        const auto* error = result.error().as<CommandError>();
        if (error == nullptr || error->kind != CommandError::Kind::disabled) {
            return done(std::unexpected(result.error()));
        }
        auto self = weak.lock();
        if (!self) return;
        self->context(std::nullopt, [weak, id, done = std::move(done)](CommandContext context) {
            auto s = weak.lock();
            if (!s) return;
            s->explainRefusal(id, context);
            done(ChordOutcome::disabled);
        });
    });
}

void WorkspaceStore::explainRefusal(const CommandID& id, const CommandContext& context) {
    if (guardRefuses(id, context)) return;  // the refusal chain has said it already
    if (auto restriction = RemoteRestrictions::reason(id, context)) {
        return post(notice(RemoteRestrictions::hint(*restriction)));
    }
    if (id == CommandID::compareFolders) {
        if (auto text = CompareCommands::disabledReason(context)) return post(notice(*text));
    }
    if (auto text = CompareCommands::directionBlockReason(id, context.compare)) return post(notice(*text));

    const Command* command = registry_->find(id);
    const std::string title = command ? command->title.resolved() : id.rawValue;
    ChordBlockReason::Facts facts;
    facts.selectionEmpty = context.effectiveSelection.empty();
    facts.quickViewOnActiveSide = context.quickViewOnActiveSide;
    facts.editorOnActiveSide = context.editorOnActiveSide;
    facts.sourceListingFailed = context.source.listing.isFailed();
    facts.sourceIsVirtual = context.source.isVirtual();
    auto single = context.singleTarget();
    facts.singleTargetIsDirectory = single && single->kind == filekitcore::FileKind::directory;
    facts.targetIsVirtual = context.target.isVirtual();
    facts.targetListingFailed = context.target.listing.isFailed();
    facts.supportsTrash = context.capabilities.supportsTrash;
    facts.undoAvailable = context.undoAvailable;
    post(notice(ChordBlockReason::text(id, title, facts, marksInFlight(source()))));
}

void WorkspaceStore::isEnabled(const CommandID& id, std::function<void(bool)> answer) {
    const Command* command = registry_->find(id);
    if (command == nullptr) return answer(false);
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    context(std::nullopt, [weak, id, answer = std::move(answer)](CommandContext context) {
        auto self = weak.lock();
        if (!self) return;
        const Command* c = self->registry_->find(id);
        answer(c != nullptr && c->isEnabledIn(context));
    });
}

void WorkspaceStore::isEnabled(const CommandID& id, const std::vector<FileItem>& on, std::function<void(bool)> answer) {
    if (!registry_->contains(id)) return answer(false);
    auto target = explicitTarget(id, on);
    if (!target) return answer(false);
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    context(std::move(target), [weak, id, answer = std::move(answer)](CommandContext context) {
        auto self = weak.lock();
        if (!self) return;
        const Command* c = self->registry_->find(id);
        const bool refused = writeProtectionReason(id, context) || ArchiveGuard::refuses(id, context) ||
                             ConnectionCardGuard::refusal(id, context);
        answer(c != nullptr && !refused && c->isEnabledIn(context));
    });
}

}  // namespace zorvik::commands
