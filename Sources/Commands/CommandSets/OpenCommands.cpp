#include "Commands/CommandSets/OpenCommands.h"

#include "Commands/Archives/ArchiveOpening.h"
#include "Commands/Archives/ArchivePasswordPrompting.h"
#include "Commands/CommandSets/CommandSetSupport.h"
#include "Commands/Workspace/WorkspaceStore.h"

#include <algorithm>

namespace zorvik::commands::OpenCommands {

namespace {

using filekitcore::FSEndpoint;
using filekitcore::FSPath;

std::optional<FSPath> singleFile(const CommandContext& c, FSEndpoint::Kind endpoint) {
    if (c.source.listing.isFailed() || c.quickViewOnActiveSide) return std::nullopt;
    if (c.effectiveSelection.size() != 1) return std::nullopt;
    const auto& item = c.effectiveSelection.front();
    if (item.kind != filekitcore::FileKind::file) return std::nullopt;
    FSPath path = c.source.path(item);
    if (path.endpoint().kind() != endpoint) return std::nullopt;
    return path;
}

bool allLocal(const std::vector<FSPath>& paths) {
    return std::ranges::all_of(paths, [](const FSPath& p) { return p.isLocal(); });
}

ArchiveOpening::Services openingServices(WorkspaceStore& store) {
    return {store.services().presenter, store.services().opener};
}

void openWith(const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
    if (context.effectiveSelection.size() != 1) return done({});
    FSPath path = context.source.path(context.effectiveSelection.front());
    auto opener = store.services().opener;
    if (!path.isLocal() || !opener) return done({});
    opener->chooseApplication(path, [opener, path, done = std::move(done)](std::optional<ItemOpener::Application> app) {
        if (!app) return done({});
        opener->openWith(path, *app, [done] { done({}); });
    });
}

void openAsArchive(const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
    if (singleServerFile(context)) return done({});  // server archives open once staging is wired
    auto path = singleLocalFile(context);
    if (!path) return done({});
    ArchiveOpening::openAsArchive(*path, CommandSets::activePane(store), openingServices(store),
                                  [done = std::move(done)] { done({}); });
}

void openInDefaultApp(const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
    auto& services = store.services();
    if (auto path = singleArchiveFile(context)) {
        if (services.archiveFileOpening) services.archiveFileOpening->openInDefaultApp(*path);
        return done({});
    }
    if (auto path = singleServerFile(context)) {
        if (services.archiveFileOpening) services.archiveFileOpening->openServerCopy(*path);
        return done({});
    }
    auto path = singleLocalFile(context);
    if (!path || !services.opener) return done({});
    services.opener->open(*path, [done = std::move(done)](bool) { done({}); });
}

std::vector<Command> makeAll() {
    using CommandSets::make;
    return {
        make(CommandID::openWith, "Öffnen mit", nullptr, nullptr,
             [](const CommandContext& c) { return singleLocalFile(c).has_value(); }, openWith),
        make(CommandID::openAsArchive, "Als Archiv öffnen", nullptr, nullptr,
             [](const CommandContext& c) { return singleLocalFile(c) || singleServerFile(c); }, openAsArchive),
        make(CommandID::openInDefaultApp, "Mit Standard-App öffnen", nullptr, nullptr,
             [](const CommandContext& c) { return singleLocalFile(c) || singleArchiveFile(c) || singleServerFile(c); },
             openInDefaultApp),
        // The identifier stays as key map files store it; on Linux the items show in the file manager.
        make(CommandID::revealInFinder, "Im Dateimanager zeigen", nullptr, nullptr,
             [](const CommandContext& c) {
                 return !c.source.listing.isFailed() && !c.quickViewOnActiveSide && !c.effectiveSelection.empty() &&
                        c.sourcesAreLocal();
             },
             [](const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
                 auto paths = context.sourcePaths();
                 if (!paths.empty() && allLocal(paths) && store.services().opener) {
                     store.services().opener->reveal(paths);
                 }
                 done({});
             }),
    };
}

}  // namespace

std::optional<FSPath> singleLocalFile(const CommandContext& context) {
    return singleFile(context, FSEndpoint::Kind::local);
}
std::optional<FSPath> singleServerFile(const CommandContext& context) {
    return singleFile(context, FSEndpoint::Kind::sftp);
}
std::optional<FSPath> singleArchiveFile(const CommandContext& context) {
    return singleFile(context, FSEndpoint::Kind::archive);
}

const std::vector<Command>& all() {
    static const std::vector<Command> commands = makeAll();
    return commands;
}

}  // namespace zorvik::commands::OpenCommands
