#include "Commands/Archives/SaveAsZipCommand.h"

#include "Commands/Archives/ArchiveNameText.h"
#include "Commands/Archives/ArchiveTransferGate.h"
#include "Commands/CommandServices.h"
#include "Commands/Jobs/ProtectedFolders.h"
#include "Commands/Jobs/RunnerQuestions.h"
#include "Commands/Jobs/RunnerTasks.h"
#include "Commands/Jobs/Submission.h"
#include "Commands/Jobs/TrackedActivity.h"
#include "Commands/Jobs/WorkspaceWriteProtection.h"
#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/Planning/Planner.h"
#include "FileOps/Undo/UndoPlanner.h"
#include "FileOps/ZipPacking/ZipPackJob.h"
#include "FileOps/ZipPacking/ZipPacker.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSPath;
using fileops::ZipPackJob;
using fileops::ZipPackManifest;
using fileops::ZipPacker;

// MARK: Texts

namespace {

// The first five names, then " (+N)" for the rest.
std::string nameList(const std::vector<std::string>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < 5; ++i) {
        if (i > 0) list += ", ";
        list += displayName(names[i]);
    }
    if (names.size() > 5) list += " (+" + std::to_string(names.size() - 5) + ")";
    return list;
}

}  // namespace

std::string SaveAsZipText::jobTitle(const std::string& name) {
    return localized(LocalizationValue("Als ZIP sichern: %@", {displayName(name)}));
}
std::string SaveAsZipText::replaceTitle(const std::string& name) {
    return localized(LocalizationValue("„%@“ ersetzen?", {displayName(name)}));
}
std::string SaveAsZipText::incomplete(const std::vector<std::string>& names) {
    if (names.empty())
        return localized("Ein Ordner auf dem Server ließ sich nicht vollständig lesen. Es wurde kein ZIP angelegt.");
    return localized(LocalizationValue("Nicht lesbar: %@. Es wurde kein ZIP angelegt.", {nameList(names)}));
}
std::string SaveAsZipText::collision(const std::vector<std::string>& names) {
    return localized(LocalizationValue("Gleiche Namen im ZIP: %@. Es wurde kein ZIP angelegt.", {nameList(names)}));
}

// MARK: Pure parts

namespace {

// White space and line breaks as UTF-8 sequences.
constexpr std::array<std::string_view, 25> spaces{
    " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

std::string_view trimmed(std::string_view text) {
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        for (auto space : spaces) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                changed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                changed = true;
            }
        }
    }
    return text;
}

bool endsWithZip(std::string_view name) {
    return name.size() >= 4 && filekitcore::unicode::lowercased(name.substr(name.size() - 4)) == ".zip";
}

std::optional<std::pair<dev_t, ino_t>> identityOf(const FSPath& path) {
    struct stat st {};
    if (::lstat(path.posix().c_str(), &st) != 0) return std::nullopt;
    return std::pair(st.st_dev, st.st_ino);
}

bool isVisibleFolder(const PaneState& pane) { return !pane.isVirtual() && !pane.listing.isFailed(); }

}  // namespace

std::vector<SaveAsZipCommand::OfferedTarget> SaveAsZipCommand::targets(const CommandContext& context) {
    std::vector<OfferedTarget> offered;
    const FSPath& other = context.target.location.path;
    if (isVisibleFolder(context.target) && !context.targetTabIsWriteProtected && !other.isArchive())
        offered.push_back({Role::otherSide, other});
    const FSPath& own = context.source.location.path;
    if (!context.sourceTabIsWriteProtected && !own.isArchive() && (offered.empty() || offered.front().folder != own))
        offered.push_back({Role::filesFolder, own});
    return offered;
}

std::string SaveAsZipCommand::freeName(const std::string& name, const FSPath& folder, filekitcore::FileSystem& fs) {
    auto taken = [&](const std::string& candidate) { return fs.stat(folder.appending(candidate)).has_value(); };
    if (!taken(name)) return name;
    const std::string stem = endsWithZip(name) ? name.substr(0, name.size() - 4) : name;
    for (int n = 2; n <= 9999; ++n) {
        std::string candidate = stem + " " + std::to_string(n) + ".zip";
        if (!taken(candidate)) return candidate;
    }
    return name;
}

std::optional<std::string> SaveAsZipCommand::normalizedName(std::string_view text) {
    std::string name(trimmed(text));
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    if (!endsWithZip(name)) name += ".zip";
    if (filekitcore::EntryNameRules::isInternalName(name) || ZipPacker::isOwnTempName(name)) return std::nullopt;
    return name;
}

bool SaveAsZipCommand::isOneOf(const std::vector<FSPath>& paths, const FSPath& path) {
    if (std::ranges::find(paths, path) != paths.end()) return true;
    if (!path.isLocal()) return false;
    const auto identity = identityOf(path);
    if (!identity) return false;
    return std::ranges::any_of(paths, [&](const FSPath& p) { return p.isLocal() && identityOf(p) == identity; });
}

fileops::OperationPlan SaveAsZipCommand::makePlan(
    const ZipPackManifest& manifest,
    const std::vector<std::pair<filekitcore::ArchiveID, fileops::ArchiveTransferPlan::Skipped>>& skippedInArchives,
    const FSPath& destination, filekitcore::CommitMode mode) {
    using fileops::PlannedAction;
    using fileops::SkipReason;
    fileops::OperationPlan plan;
    auto skip = [&](const FSPath& path, SkipReason reason) {
        FileItem item;
        item.id = filekitcore::FileID::pathHash(0);
        item.name = path.lastComponent().value_or("");
        item.kind = FileKind::other;
        item.nlink = 1;
        plan.entries.push_back({fileops::WalkedEntry{std::move(item), path, {}, 0}, destination,
                                PlannedAction::skip(std::move(reason)), std::nullopt});
    };
    for (const auto& path : manifest.skipped) skip(path, SkipReason::specialFile());
    for (const auto& path : manifest.unreadableLinks) skip(path, SkipReason::linkUnreadable());
    for (const auto& [id, skipped] : skippedInArchives)
        skip(FSPath(filekitcore::FSEndpoint::archive(id), skipped.path, true),
             SkipReason::archive(fileops::ArchiveTransferPlan::skip(skipped.reason)));
    plan.entries.push_back(ZipPackJob::row(destination, mode, manifest.totalBytes));
    plan.operation = fileops::OperationKind::copy;
    plan.report.requiredBytes = manifest.totalBytes;
    plan.isZipPack = true;
    for (const auto& twins : ZipPacker::caseTwins(manifest.items)) plan.zipCaseTwins.push_back(twins.names);
    return plan;
}

bool SaveAsZipCommand::isEnabled(const CommandContext& context) {
    return !context.quickViewOnActiveSide && !context.effectiveSelection.empty() && !context.source.isVirtual() &&
           !context.source.listing.isFailed() && !targets(context).empty();
}

const std::vector<Command>& SaveAsZipCommand::all() {
    static const std::vector<Command> commands{
        Command{CommandID::saveAsZip, LocalizedStringResource::commands("Als ZIP sichern…"), std::nullopt,
                KeyChord::parse("shift+F5"), isEnabled, run}};
    return commands;
}

// MARK: The flow

namespace {

void post(WorkspaceStore& store, const char* text) {
    store.post(TransientStatus{localized(text), true, TransientStatus::defaultDuration});
}

// One run of the command, from the question to the submission. Held by the callbacks of its
// steps; every step that comes back after the store is gone ends the run quietly. Once planning
// began, the planning status is lowered exactly once, also when the run is dropped on the way.
class SaveAsZipRun : public std::enable_shared_from_this<SaveAsZipRun> {
public:
    SaveAsZipRun(const CommandContext& context, WorkspaceStore& store, CommandCompletion done)
        : context_(context), store_(store.weak_from_this()), done_(std::move(done)),
          env_{store.weak_from_this(), &store.mainQueue(), &store.workers()} {}

    ~SaveAsZipRun() { endPlanning(); }

    void start(WorkspaceStore& store);

private:
    using Self = std::shared_ptr<SaveAsZipRun>;

    struct Surveyed {
        std::expected<ZipPackManifest, fileops::ZipPackError> manifest;
        std::vector<std::string> suggestions;
    };
    struct DestinationFacts {
        bool isSource = false;
        std::optional<FileItem> existing;
    };
    struct TargetFacts {
        filekitcore::FSCapabilities capabilities;
    };

    // Runs `work` on a worker in the job lane, then `then(self, store, result)` on the main thread.
    template <class Work, class Then>
    void offMain(Work work, Then then) {
        runner_detail::offMain(env_, runner_detail::jobContext(), std::move(work),
                               [self = shared_from_this(), then = std::move(then)](RunnerWorkspace&, auto result) mutable {
                                   if (auto store = self->store_.lock()) then(*self, *store, std::move(result));
                               });
    }

    void finish() {
        endPlanning();
        if (auto done = std::exchange(done_, nullptr)) done({});
    }
    void fail(const char* text) {
        if (auto store = store_.lock()) post(*store, text);
        finish();
    }
    void beginPlanning(WorkspaceStore& store) {
        store.beginPlanning();
        planning_ = true;
    }
    void endPlanning() {
        if (!std::exchange(planning_, false)) return;
        if (auto store = store_.lock()) store.get()->endPlanning();
    }

    void survey(WorkspaceStore& store);
    void ask(WorkspaceStore& store, ZipPackManifest manifest, const std::vector<std::string>& suggestions);
    void answered(WorkspaceStore& store, std::optional<SaveAsZipAnswer> answer);
    void protectionChecked(WorkspaceStore& store, bool refused);
    void examined(WorkspaceStore& store, DestinationFacts facts);
    void examineTarget(WorkspaceStore& store);
    void extract(WorkspaceStore& store, filekitcore::FSCapabilities capabilities);
    void submit(WorkspaceStore& store, std::shared_ptr<fileops::ArchiveExtraction> extraction);

    CommandContext context_;
    std::weak_ptr<WorkspaceStore> store_;
    CommandCompletion done_;
    RunnerEnvironment env_;
    bool planning_ = false;

    std::vector<SaveAsZipCommand::OfferedTarget> targets_;
    std::shared_ptr<SaveAsZipPrompting> prompter_;
    std::vector<FSPath> sources_;
    FSPath base_;
    std::shared_ptr<filekitcore::FileSystem> fs_;
    std::optional<ArchiveTransferContext> archive_;
    ZipPackManifest manifest_;
    std::optional<SaveAsZipAnswer> answer_;
    SaveAsZipCommand::OfferedTarget target_;
    std::string name_;
    FSPath destination_;
    filekitcore::CommitMode mode_ = filekitcore::CommitMode::create;
    filekitcore::FSCapabilities capabilities_;
};

void SaveAsZipRun::start(WorkspaceStore& store) {
    if (context_.quickViewOnActiveSide || context_.effectiveSelection.empty() || context_.source.isVirtual() ||
        context_.source.listing.isFailed())
        return finish();
    targets_ = SaveAsZipCommand::targets(context_);
    if (targets_.empty())
        return fail("Kein Ziel für das ZIP: Gegenseite und Ordner der Dateien sind schreibgeschützt oder ein Archiv.");
    prompter_ = store.saveAsZipPrompter.lock();
    if (!prompter_) return finish();
    sources_ = context_.sourcePaths();
    base_ = context_.source.location.path;
    fs_ = store.services().fileSystem;
    if (!fs_) return finish();
    ArchiveTransferGate::prepare(env_, sources_, true, [self = shared_from_this()](ArchiveTransferOutcome outcome) {
        auto store = self->store_.lock();
        if (!store) return;
        if (outcome.kind == ArchiveTransferOutcome::Kind::stop) return self->finish();
        if (outcome.context) self->archive_ = std::move(outcome.context);
        self->survey(*store);
    });
}

void SaveAsZipRun::survey(WorkspaceStore&) {
    std::vector<fileops::ZipArchiveSelection> selections;
    if (archive_) {
        for (const auto& [id, entries] : archive_->planned) {
            const auto snapshot = std::ranges::find_if(archive_->snapshots, [&](const auto& s) { return s.id == id; });
            if (snapshot == archive_->snapshots.end()) continue;
            selections.push_back({id, entries, snapshot->index});
        }
    }
    offMain(
        [sources = sources_, base = base_, fs = fs_, selections = std::move(selections), targets = targets_] {
            Surveyed result{ZipPacker::survey(sources, base, fs.get(), selections), {}};
            if (!result.manifest) return result;
            const std::string name =
                sources.size() == 1 ? sources.front().lastComponent().value_or("") + ".zip" : std::string("Archiv.zip");
            for (const auto& target : targets)
                result.suggestions.push_back(SaveAsZipCommand::freeName(name, target.folder, *fs));
            return result;
        },
        [](SaveAsZipRun& self, WorkspaceStore& store, Surveyed surveyed) {
            if (surveyed.manifest) return self.ask(store, std::move(*surveyed.manifest), surveyed.suggestions);
            const auto& error = surveyed.manifest.error();
            PresentedError shown{localized("Die Auswahl lässt sich nicht lesen. Es wurde kein ZIP angelegt."),
                                 error.errnoCode(), error.path(), std::nullopt};
            if (error.kind == fileops::ZipPackError::Kind::incomplete) shown.title = SaveAsZipText::incomplete(error.names);
            if (error.kind == fileops::ZipPackError::Kind::collision) shown.title = SaveAsZipText::collision(error.names);
            auto presenter = store.services().presenter;
            if (!presenter) return self.finish();
            presenter->showError(shown, [self = self.shared_from_this()] { self->finish(); });
        });
}

void SaveAsZipRun::ask(WorkspaceStore&, ZipPackManifest manifest, const std::vector<std::string>& suggestions) {
    manifest_ = std::move(manifest);
    SaveAsZipRequest request;
    for (std::size_t i = 0; i < targets_.size(); ++i)
        request.targets.push_back({targets_[i].role, targets_[i].folder, suggestions.at(i)});
    request.itemCount = static_cast<std::int64_t>(sources_.size());
    request.hiddenCount = manifest_.hiddenCount;
    prompter_->askSaveAsZip(request, [self = shared_from_this()](std::optional<SaveAsZipAnswer> answer) {
        if (auto store = self->store_.lock()) self->answered(*store, std::move(answer));
    });
}

void SaveAsZipRun::answered(WorkspaceStore& store, std::optional<SaveAsZipAnswer> answer) {
    prompter_.reset();
    if (!answer || answer->target >= targets_.size()) return finish();
    if (answer->wantsPassword && !answer->protection) return fail("Das Passwort ist leer. Es wurde kein ZIP angelegt.");
    const auto name = SaveAsZipCommand::normalizedName(answer->name);
    if (!name) return fail("Dieser Name geht nicht für ein ZIP. Es wurde kein ZIP angelegt.");
    name_ = *name;
    target_ = targets_[answer->target];
    answer_ = std::move(answer);

    // Write protection as the panes are now: the sheet may have been open for a while.
    const bool filesFolder = target_.role == SaveAsZipCommand::Role::filesFolder;
    PaneStore& pane = filesFolder ? store.source() : store.target();
    const TabState& tab = pane.stack().active();
    if (tab.userWriteProtected || tab.pane.location.path.isArchive()) return protectionChecked(store, true);
    const auto& protectedFolders = store.writeProtectedFolders();
    if (protectedFolders.empty()) return protectionChecked(store, false);
    std::vector<FSPath> folders;
    for (std::optional<FSPath> folder = target_.folder; folder; folder = folder->parent()) folders.push_back(*folder);
    offMain([folders = std::move(folders), protectedFolders] {
                return ProtectedFolders::shared().hitAnyOf(folders, protectedFolders);
            },
            [](SaveAsZipRun& self, WorkspaceStore& s, bool hit) { self.protectionChecked(s, hit); });
}

void SaveAsZipRun::protectionChecked(WorkspaceStore& store, bool refused) {
    const auto kind = refused ? std::optional(WriteProtection::copy) : std::nullopt;
    if (!WriteProtectionGate::permit(kind, store.source().stack(), store.target().stack(),
                                     [&store](const TransientStatus& status) { store.post(status); }))
        return finish();
    destination_ = target_.folder.appending(name_);
    offMain([sources = sources_, destination = destination_] { return SaveAsZipCommand::isOneOf(sources, destination); },
            [](SaveAsZipRun& self, WorkspaceStore& s, bool isSource) {
                if (isSource) return self.fail("Das ZIP kann nicht so heißen wie eine markierte Datei.");
                self.beginPlanning(s);
                self.offMain(
                    [fs = self.fs_, destination = self.destination_] {
                        DestinationFacts facts;
                        if (auto item = fs->stat(destination)) facts.existing = std::move(*item);
                        return facts;
                    },
                    [](SaveAsZipRun& me, WorkspaceStore& st, DestinationFacts facts) { me.examined(st, std::move(facts)); });
            });
}

void SaveAsZipRun::examined(WorkspaceStore& store, DestinationFacts facts) {
    if (!facts.existing) {
        mode_ = filekitcore::CommitMode::create;
        return examineTarget(store);
    }
    if (facts.existing->kind == FileKind::directory)
        return fail("Am Ziel gibt es einen Ordner mit diesem Namen. Es wurde kein ZIP angelegt.");
    std::string message = localized("Am Ziel gibt es schon eine Datei mit diesem Namen.");
    if (destination_.isServer()) message += " " + localized("Ersetzen mit einem Server lässt sich nicht rückgängig machen.");
    auto presenter = store.services().presenter;
    if (!presenter) return finish();
    presenter->confirm(ConfirmRequest{SaveAsZipText::replaceTitle(name_), message, true, localized("Ersetzen"), false},
                       [self = shared_from_this()](bool replace) {
                           auto s = self->store_.lock();
                           if (!s) return;
                           if (!replace) return self->finish();
                           self->mode_ = filekitcore::CommitMode::overwrite;
                           self->examineTarget(*s);
                       });
}

void SaveAsZipRun::examineTarget(WorkspaceStore&) {
    offMain([fs = fs_, folder = target_.folder] { return fileops::Planner::targetCapabilities(folder, *fs); },
            [](SaveAsZipRun& self, WorkspaceStore& store, filekitcore::FSCapabilities capabilities) {
                self.extract(store, capabilities);
            });
}

void SaveAsZipRun::extract(WorkspaceStore& store, filekitcore::FSCapabilities capabilities) {
    capabilities_ = capabilities;
    if (mode_ == filekitcore::CommitMode::overwrite && destination_.isServer() && !capabilities.atomicReplace)
        return fail("Der Server kann die Datei nicht ersetzen. Es wurde kein ZIP angelegt.");
    if (destination_.isServer() && !store.zipStagingRoot)
        return fail("Für ein ZIP auf einem Server fehlt der lokale Bauort. Es wurde kein ZIP angelegt.");
    if (!archive_) return submit(store, nullptr);
    ArchiveTransferGate::extraction(env_, *archive_, false, [self = shared_from_this()](auto made) {
        auto s = self->store_.lock();
        if (!s) return;
        if (!made) {
            if (made.error().template is<ArchiveServerCheckFailed>()) return self->finish();
            return self->fail("Die Quarantäne des Archivs lässt sich nicht lesen. Nichts wurde kopiert.");
        }
        self->submit(*s, std::move(*made));
    });
}

void SaveAsZipRun::submit(WorkspaceStore& store, std::shared_ptr<fileops::ArchiveExtraction> extraction) {
    const bool local = destination_.isLocal();
    ZipPackJob::Parts parts;
    parts.manifest = manifest_;
    if (local) parts.excluding.push_back(destination_.posix());
    parts.archive = extraction;
    if (destination_.isServer()) parts.staging = store.zipStagingRoot;
    if (store.zipStagingRoot) parts.ledger = fileops::ZipTempLedger(fileops::ZipStaging::ledgerRoot(*store.zipStagingRoot));
    parts.space = ZipPacker::SpaceGuard{ZipPackJob::reserveBytes, store.zipStagingFreeSpace, ZipPackJob::checkEvery};
    if (!parts.space->freeSpace) parts.space->freeSpace = fileops::ArchiveExtraction::systemFreeSpace;
    parts.afterPack = store.zipPackHook;
    parts.applyQuarantine = store.zipQuarantineApply;
    parts.spoolUnlink = store.zipSpoolUnlink;
    parts.writeFault = store.zipWriteFault;
    parts.protection = std::move(answer_->protection);
    auto job = std::make_shared<ZipPackJob>(std::move(parts));

    PlannedOperation operation;
    operation.plan = SaveAsZipCommand::makePlan(manifest_, archive_ ? archive_->skipped : decltype(archive_->skipped){},
                                                destination_, mode_);
    operation.kind = fileops::OperationKind::copy;
    operation.sources = sources_;
    operation.targetParent = target_.folder;
    operation.undoPolicy = store.defaults().undoPolicy;
    operation.tier = fileops::UndoPlanner::tier(operation.plan, capabilities_, operation.undoPolicy);
    operation.affectedFolderCount = 1;
    operation.title = SaveAsZipText::jobTitle(name_);
    operation.archive = extraction;
    operation.zipPack = std::move(job);
    operation.spaceNeed = manifest_.totalBytes;

    store.acceptJob(JobAcceptedKind::copy, static_cast<std::int64_t>(sources_.size()), sources_);
    OperationRunner::submit(env_, std::move(operation), std::nullopt,
                            [self = shared_from_this(), extraction](std::optional<fileops::JobID> id) {
                                if (id) return self->finish();
                                if (extraction) extraction->close();
                                OperationRunner::reportShutdownGate(self->env_, [self] { self->finish(); });
                            });
}

}  // namespace

void SaveAsZipCommand::run(const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
    std::make_shared<SaveAsZipRun>(context, store, std::move(done))->start(store);
}

}  // namespace zorvik::commands
