#include "Commands/CommandSets/EditCommands.h"

#include "Commands/Archives/RemoteRestriction.h"
#include "Commands/Jobs/RunnerTasks.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "Commands/WriteProtection.h"

namespace zorvik::commands::EditCommands {

namespace {

bool tabsRefuse(const CommandID& id, const CommandContext& context) {
    return writeProtectionReason(id, context.sourceTabIsWriteProtected, context.targetTabIsWriteProtected)
        .has_value();
}

bool createsHere(const CommandID& id, const CommandContext& context) {
    return !context.source.location.isVirtual() && !context.quickViewOnActiveSide && !tabsRefuse(id, context);
}

bool renames(const CommandContext& context) {
    if (context.source.listing.isFailed()) return false;
    if (context.explicitTarget && context.explicitTarget->size() > 1) {
        return !context.quickViewOnActiveSide && !tabsRefuse(CommandID::batchRename, context) &&
               !RemoteRestrictions::reason(CommandID::batchRename, context);
    }
    return context.singleTarget() && !context.quickViewOnActiveSide && !tabsRefuse(CommandID::rename, context);
}

// The workspace's answer: a refusal of a write-protected tab has been announced already; any
// other error is shown. The command itself never fails for it.
void showUnlessAnnounced(std::weak_ptr<WorkspaceStore> weak, WorkspaceStore::FileWorkResult result,
                         CommandCompletion done) {
    auto store = weak.lock();
    if (!store || result || isWriteProtectionRefusal(result.error()) || !store->services().presenter) return done({});
    store->services().presenter->showError(result.error(), [done = std::move(done)] { done({}); });
}

using Create = void (WorkspaceStore::*)(std::string, WorkspaceStore::FileWorkCompletion);

// The action of a command that creates an entry: it passes the window's write-protection gate,
// asks for the name and has the store create the entry; nothing happens when the gate refuses or
// the sheet is cancelled. With `thenEdit` a created entry, which has the cursor, opens in the editor.
std::function<void(const CommandContext&, WorkspaceStore&, CommandCompletion)> createByName(
    CommandID id, std::function<NameRequest()> request, Create create, bool thenEdit = false) {
    return [id, request, create, thenEdit](const CommandContext&, WorkspaceStore& store, CommandCompletion done) {
        if (!runner_detail::permitWrite(store, store.writeProtectionFor(id))) return done({});
        auto presenter = store.services().presenter;
        if (!presenter) return done({});
        std::weak_ptr<WorkspaceStore> weak = store.weak_from_this();
        presenter->askName(request(), [weak, create, thenEdit, done = std::move(done)](std::optional<std::string> name) {
            auto self = weak.lock();
            if (!self || !name) return done({});
            ((*self).*create)(std::move(*name), [weak, thenEdit, done](auto result) {
                if (result && thenEdit) {
                    if (auto held = weak.lock()) held->openEditor();
                }
                showUnlessAnnounced(weak, std::move(result), done);
            });
        });
    };
}

}  // namespace

const std::vector<Command>& all() {
    static const std::vector<Command> commands{
        Command{
            CommandID::makeDirectory,
            LocalizedStringResource::commands(LocalizationValue("Neuer Ordner")),
            std::nullopt,
            KeyChord(Key::function(7)),
            [](const CommandContext& context) { return createsHere(CommandID::makeDirectory, context); },
            createByName(
                CommandID::makeDirectory,
                [] { return NameRequest(localized("Neuer Ordner"), "", NameRequest::Purpose::newFolder); },
                &WorkspaceStore::makeDirectory),
        },
        Command{
            CommandID::newFile,
            LocalizedStringResource::commands(LocalizationValue("Neue Datei")),
            std::nullopt,
            KeyChord(Key::function(4), ModifierSet{Modifier::shift}),
            [](const CommandContext& context) {
                return createsHere(CommandID::newFile, context) && !context.source.listing.isFailed();
            },
            createByName(CommandID::newFile,
                         [] {
                             return NameRequest(localized("Neue Datei"), localized("Neue Datei.txt"),
                                                NameRequest::Purpose::newFile);
                         },
                         &WorkspaceStore::makeFile, true),
        },
        Command{
            CommandID::rename,
            LocalizedStringResource::commands(LocalizationValue("Umbenennen")),
            std::nullopt,
            KeyChord(Key::function(6), ModifierSet{Modifier::shift}),
            [](const CommandContext& context) { return renames(context); },
            [](const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
                if (context.explicitTarget && context.explicitTarget->size() > 1) {
                    return store.perform(CommandID::batchRename, *context.explicitTarget, std::move(done));
                }
                // The entry is fixed before the sheet opens.
                auto entry = context.singleTarget();
                if (!runner_detail::permitWrite(store, store.writeProtectionFor(CommandID::rename)) || !entry) {
                    return done({});
                }
                auto presenter = store.services().presenter;
                if (!presenter) return done({});
                std::weak_ptr<WorkspaceStore> weak = store.weak_from_this();
                presenter->askName(NameRequest(localized("Umbenennen"), entry->name, NameRequest::Purpose::rename),
                                   [weak, entry = *entry, done = std::move(done)](std::optional<std::string> name) {
                                       auto self = weak.lock();
                                       if (!self || !name) return done({});
                                       self->rename(entry, std::move(*name), [weak, done](auto result) {
                                           showUnlessAnnounced(weak, std::move(result), done);
                                       });
                                   });
            },
        },
    };
    return commands;
}

}  // namespace zorvik::commands::EditCommands
