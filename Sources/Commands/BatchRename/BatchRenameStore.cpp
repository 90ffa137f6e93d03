#include "Commands/BatchRename/BatchRenameStore.h"

#include "Commands/BatchRename/RenamePresetStorage.h"
#include "Commands/Jobs/Submission.h"
#include "Commands/Jobs/WorkspaceWriteProtection.h"
#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Listing.h"
#include "FileOps/Engine/RenameJob.h"
#include "FileOps/Undo/UndoPlanner.h"
#include "Search/MatchDeadline.h"
#include "Search/SearchEngine.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace zorvik::commands {

using batchrename::CompiledRule;
using batchrename::FolderNames;
using batchrename::RenameInput;
using batchrename::RenamePlan;
using batchrename::RenamePreset;
using batchrename::RenameRule;
using batchrename::RuleError;
using filekitcore::FSPath;
using filekitcore::FileItem;

namespace renamestore {

// All 64 bits from the kernel's generator.
std::uint64_t randomSeed() {
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    while (filled < sizeof value) {
        const ssize_t n = ::getrandom(bytes + filled, sizeof value - filled, 0);
        if (n > 0) filled += static_cast<std::size_t>(n);
    }
    return value;
}

// The folder of a path: its parent, else its root.
FSPath folderOf(const FSPath& path) { return path.parent().value_or(path.root()); }

// Components joined by "/", with a leading "/" when absolute; the endpoint is not shown.
std::string shownPath(const FSPath& path) {
    std::string text = path.isAbsolute() ? "/" : "";
    for (std::size_t i = 0; i < path.components().size(); ++i) {
        if (i > 0) text += "/";
        text += path.components()[i];
    }
    return text;
}

std::string counted(std::size_t count, const char* one, const char* many) {
    if (count == 1) return localized(one);
    return localized(LocalizationValue(many, {std::to_string(count)}));
}

// Whether `path` names an entry right inside `folder`.
bool isDirectlyIn(const FSPath& path, const FSPath& folder) {
    const auto& own = path.components();
    const auto& above = folder.components();
    return own.size() == above.size() + 1 && path.isAbsolute() == folder.isAbsolute() &&
           path.endpoint() == folder.endpoint() && std::equal(above.begin(), above.end(), own.begin());
}

struct FolderListing {
    BatchRenameStore::Folders folders;
    std::vector<FSPath> unreadable;
};

}  // namespace renamestore

// --- Construction --------------------------------------------------------------------------------

std::shared_ptr<BatchRenameStore> BatchRenameStore::make(Config config) {
    return std::shared_ptr<BatchRenameStore>(new BatchRenameStore(std::move(config)));
}

BatchRenameStore::BatchRenameStore(Config config)
    : workspace_(std::move(config.workspace)),
      fileSystem_(std::move(config.fileSystem)),
      presets_(config.presets),
      main_(config.main ? config.main : &workspace_->mainQueue()),
      workers_(config.workers ? config.workers : &workspace_->workers()),
      previewClock_(config.previewClock ? config.previewClock : &filekitcore::ContinuousClock::shared()),
      previewPending_(config.previewPending ? std::move(config.previewPending) : sharedPreviewPending()),
      previewPlanning_(config.previewPlanning ? std::move(config.previewPlanning) : Planning(&defaultPreviewPlanning)),
      debounceThreshold_(config.debounceThreshold),
      debounceInterval_(config.debounceInterval) {}

BatchRenameStore::~BatchRenameStore() { lifetime_.requestStop(); }

const std::shared_ptr<search::PendingMatches>& BatchRenameStore::sharedPreviewPending() {
    static const auto shared = std::make_shared<search::PendingMatches>(search::SearchEngine::maxPendingRegexTimeouts);
    return shared;
}

RenamePlan BatchRenameStore::defaultPreviewPlanning(const std::vector<RenameInput>& inputs, const CompiledRule& rule,
                                                    const ManualNames& manualNames, const Folders& folders,
                                                    const IntermediateNames& intermediateName,
                                                    const std::function<bool()>& isCancelled) {
    return batchrename::RenamePlanner::plan(inputs, rule, manualNames, folders, intermediateName, isCancelled);
}

template <class T>
void BatchRenameStore::set(T& field, T value, Change change) {
    if (field == value) return;
    field = std::move(value);
    changes_.notify(change);
}

// --- Opening and listing -------------------------------------------------------------------------

void BatchRenameStore::open(std::function<void()> done) {
    isLoading_ = true;
    PaneStore& pane = workspace_->source();
    const TabState& tab = pane.stack().active();
    originTab_ = tab.id;

    std::vector<RenameInput> inputs;
    std::unordered_map<FSPath::SpellingKey, FileItem> items;
    for (const FileItem& item : tab.pane.effectiveSelection()) {
        FSPath path = tab.pane.path(item);
        auto [it, added] = items.try_emplace(path.spellingKey(), item);
        if (!added) continue;
        inputs.push_back(RenameInput{std::move(path), item.kind, item.modified});
    }
    set(inputs_, std::move(inputs), Change::inputs);
    previewInputs_.reset();
    items_ = std::move(items);
    set(manualNames_, ManualNames{}, Change::manualNames);
    manualNamesWereDiscarded_ = false;
    set(rows_, {}, Change::rows);
    set(steps_, {}, Change::steps);
    set(canStart_, false, Change::canStart);
    set(validationError_, {}, Change::validationError);
    set(hint_, {}, Change::hint);
    set(summary_, std::string(), Change::summary);
    set(unreadableFolders_, {}, Change::unreadableFolders);
    intermediateSeed_ = renamestore::randomSeed();
    updateFolderGeometry();

    RenameRule rule;
    if (presets_) {
        for (const RenamePreset& preset : presets_->renamePresets()) {
            if (preset.name == lastPresetName) {
                rule = preset.rule;
                break;
            }
        }
    }
    setRule(std::move(rule));
    isLoading_ = false;
    recheck(std::move(done));
}

void BatchRenameStore::recheck(std::function<void()> done) {
    ++previewGeneration_;
    cancelPreviewTask();
    set(isPreviewPending_, true, Change::isPreviewPending);
    set(canStart_, false, Change::canStart);
    std::weak_ptr<BatchRenameStore> weak = weak_from_this();
    relistFolders([weak, done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        self->recompute();
        self->awaitPreviewSettled(std::move(done));
    });
}

std::vector<FSPath> BatchRenameStore::affectedFolders() const {
    std::vector<FSPath> folders;
    std::unordered_set<FSPath> seen;
    for (const RenameInput& input : inputs_) {
        FSPath folder = renamestore::folderOf(input.path);
        if (seen.insert(folder).second) folders.push_back(std::move(folder));
    }
    return folders;
}

void BatchRenameStore::updateFolderGeometry() {
    const auto folders = affectedFolders();
    set(spansSeveralFolders_, folders.size() > 1, Change::spansSeveralFolders);
    set(commonRoot_, commonPrefix(folders), Change::commonRoot);
}

std::optional<FSPath> BatchRenameStore::commonPrefix(const std::vector<FSPath>& folders) {
    if (folders.empty()) return std::nullopt;
    const FSPath& first = folders.front();
    std::vector<std::string> components = first.components();
    for (std::size_t i = 1; i < folders.size(); ++i) {
        const FSPath& folder = folders[i];
        if (!(folder.endpoint() == first.endpoint())) return std::nullopt;
        std::size_t agree = 0;
        const std::size_t limit = std::min(components.size(), folder.components().size());
        while (agree < limit && components[agree] == folder.components()[agree]) ++agree;
        components.resize(agree);
    }
    return FSPath(first.endpoint(), std::move(components), first.isAbsolute());
}

void BatchRenameStore::relistFolders(std::function<void()> done) {
    std::vector<FSPath> folders = affectedFolders();
    std::weak_ptr<BatchRenameStore> weak = weak_from_this();
    auto finish = [this, weak, done = std::move(done)](renamestore::FolderListing listing) mutable {
        if (!weak.lock()) return;
        folders_ = std::move(listing.folders);
        previewFolders_.reset();
        set(unreadableFolders_, std::move(listing.unreadable), Change::unreadableFolders);
        done();
    };
    if (folders.empty()) return finish({});

    filekitcore::MainQueue* main = main_;
    workers_->submit(lifetime_.child(), [folders = std::move(folders), fs = fileSystem_, main,
                                         finish = std::move(finish)]() mutable {
        const std::stop_token stop = filekitcore::TaskContext::current().stopToken();
        // The planner asks a folder only which names it holds: no entry needs a closer look.
        filekitcore::ListingOptions namesOnly;
        namesOnly.examines = [](std::string_view, filekitcore::FileKind) { return false; };
        renamestore::FolderListing listing;
        for (const FSPath& folder : folders) {
            if (stop.stop_requested()) return;
            std::unordered_set<std::string> names;
            bool complete = false;
            bool failed = false;
            auto stream = fs->list(folder, namesOnly);
            while (true) {
                auto next = stream.next(stop);
                if (!next) {
                    failed = true;
                    break;
                }
                if (!*next) break;
                const filekitcore::ListingEvent& event = **next;
                if (const auto* items = event.items()) {
                    for (const FileItem& item : *items) names.insert(item.name);
                } else if (const auto* summary = event.summary()) {
                    complete = summary->skippedCount == 0;
                }
            }
            if (stop.stop_requested()) return;
            if (failed) {
                listing.unreadable.push_back(folder);
                continue;
            }
            auto capabilities = fs->capabilities(folder, folder);
            const bool foldsCase = !capabilities || !capabilities->caseSensitive;
            listing.folders.insert_or_assign(folder, FolderNames(std::move(names), foldsCase, complete));
        }
        main->post([finish = std::move(finish), listing = std::move(listing)]() mutable { finish(std::move(listing)); });
    });
}

std::string BatchRenameStore::relativeFolder(const RenamePlan::Row& row) const {
    if (!commonRoot_) return "";
    const FSPath folder = renamestore::folderOf(row.input.path);
    const auto& root = commonRoot_->components();
    const auto& own = folder.components();
    if (!(folder.endpoint() == commonRoot_->endpoint()) || own.size() <= root.size()) return "";
    if (!std::equal(root.begin(), root.end(), own.begin())) return "";
    std::string text;
    for (std::size_t i = root.size(); i < own.size(); ++i) {
        if (i > root.size()) text += "/";
        text += own[i];
    }
    return text;
}

// --- Preview -------------------------------------------------------------------------------------

void BatchRenameStore::cancelPreviewTask() {
    if (previewTask_) previewTask_->requestStop();
    previewTask_.reset();
}

void BatchRenameStore::recompute() {
    const std::uint64_t run = ++previewGeneration_;
    set(isPreviewPending_, true, Change::isPreviewPending);
    set(canStart_, false, Change::canStart);

    const filekitcore::ClockDuration wait =
        inputs_.size() >= debounceThreshold_ ? debounceInterval_ : filekitcore::ClockDuration::zero();
    const filekitcore::ClockDuration timeout = search::SearchEngine::defaultRegexMatchTimeout;
    cancelPreviewTask();
    filekitcore::TaskContext task = lifetime_.child();
    previewTask_ = task;

    if (!previewInputs_) previewInputs_ = std::make_shared<const std::vector<RenameInput>>(inputs_);
    if (!previewFolders_) previewFolders_ = std::make_shared<const Folders>(folders_);

    std::weak_ptr<BatchRenameStore> weak = weak_from_this();
    workers_->submit(task, [weak, run, wait, timeout, inputs = previewInputs_, rule = rule_, manualNames = manualNames_,
                            folders = previewFolders_, seed = intermediateSeed_, clock = previewClock_,
                            pending = previewPending_, planning = previewPlanning_, main = main_] {
        const filekitcore::TaskContext context = filekitcore::TaskContext::current();
        if (wait > filekitcore::ClockDuration::zero() && !clock->sleepFor(wait, context.stopToken())) return;
        if (context.stopRequested()) return;
        auto outcome = planned(inputs, rule, manualNames, folders, intermediateNames(seed), timeout, *clock, pending,
                               planning);
        if (!outcome || context.stopRequested() || weak.expired()) return;
        main->post([weak, run, outcome = std::move(*outcome)]() mutable {
            if (auto self = weak.lock()) self->absorb(std::move(outcome), run);
        });
    });
}

std::optional<BatchRenameStore::PreviewOutcome> BatchRenameStore::planned(
    const std::shared_ptr<const std::vector<RenameInput>>& inputs, const RenameRule& rule,
    const ManualNames& manualNames, const std::shared_ptr<const Folders>& folders,
    const IntermediateNames& intermediateName, filekitcore::ClockDuration timeout,
    filekitcore::Clock& clock, const std::shared_ptr<search::PendingMatches>& pending, const Planning& planning) {
    auto compiled = CompiledRule::compile(rule);
    if (!compiled) return PreviewOutcome{compiled.error()};
    if (!rule.searchIsRegex) {
        const filekitcore::TaskContext context = filekitcore::TaskContext::current();
        const std::function<bool()> isCancelled = [context] { return context.stopRequested(); };
        RenamePlan plan = planning(*inputs, *compiled, manualNames, *folders, intermediateName, isCancelled);
        if (context.stopRequested()) return std::nullopt;
        return PreviewOutcome{std::move(plan)};
    }
    // The work runs on a thread of its own and may outlive this call: it holds its own share of
    // the inputs and names, and copies of the rest.
    auto work = [inputs, rule, manualNames, folders, intermediateName,
                 planning](const search::MatchDeadline::AbandonmentProbe& probe) -> PreviewOutcome {
        auto again = CompiledRule::compile(rule);
        if (!again) return PreviewOutcome{again.error()};
        const std::function<bool()> isCancelled = probe;
        return PreviewOutcome{planning(*inputs, *again, manualNames, *folders, intermediateName, isCancelled)};
    };
    auto result = search::MatchDeadline::run(timeout, clock, pending, std::move(work));
    using Kind = search::MatchDeadline::Outcome<PreviewOutcome>::Kind;
    switch (result.kind) {
        case Kind::finished: return std::move(*result.value);
        case Kind::timedOut:
        case Kind::saturated: return PreviewOutcome{PreviewOutcome::TooSlow{}};
        case Kind::cancelled: return std::nullopt;
    }
    return std::nullopt;
}

void BatchRenameStore::absorb(PreviewOutcome outcome, std::uint64_t run) {
    if (run != previewGeneration_) return;
    set(isPreviewPending_, false, Change::isPreviewPending);
    previewTask_.reset();
    if (auto* plan = std::get_if<RenamePlan>(&outcome.value)) {
        std::string summary = summaryText(*plan);  // counted before the rows move
        set(rows_, std::move(plan->rows), Change::rows);
        set(steps_, std::move(plan->steps), Change::steps);
        set(validationError_, folderErrorMessage(), Change::validationError);
        set(canStart_, plan->canStart && !validationError_, Change::canStart);
        set(hint_, hintMessage(plan->hasIncompleteFolder), Change::hint);
        set(summary_, std::move(summary), Change::summary);
    } else {
        const auto* error = std::get_if<RuleError>(&outcome.value);
        set(validationError_, std::optional(error ? message(*error) : tooSlowText()), Change::validationError);
        set(canStart_, false, Change::canStart);
        if (manualNamesWereDiscarded_) set(hint_, std::optional(manualNamesDiscardedText()), Change::hint);
    }
    manualNamesWereDiscarded_ = false;
    settlePreview();
}

void BatchRenameStore::awaitPreviewSettled(std::function<void()> done) {
    if (!isPreviewPending_) return done();
    previewWaiters_.push_back(std::move(done));
}

void BatchRenameStore::settlePreview() {
    auto waiters = std::exchange(previewWaiters_, {});
    for (auto& waiter : waiters) waiter();
}

BatchRenameStore::IntermediateNames BatchRenameStore::intermediateNames(std::uint64_t seed) {
    struct Counter {
        std::mutex mutex;
        std::uint64_t n = 0;
    };
    auto counter = std::make_shared<Counter>();
    return [counter, seed] {
        std::uint64_t n = 0;
        {
            std::lock_guard lock(counter->mutex);
            n = ++counter->n;
        }
        std::uint64_t v = seed + n + 0x9E3779B97F4A7C15ULL;
        v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ULL;
        v = (v ^ (v >> 27)) * 0x94D049BB133111EBULL;
        v = v ^ (v >> 31);
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(v));
        return std::string(".zorv-rn-") + hex + ".tmp";
    };
}

std::string BatchRenameStore::message(const RuleError& error) {
    switch (error.kind) {
        case RuleError::Kind::invalidRegex:
            return localized(LocalizationValue("Der reguläre Ausdruck ist ungültig: %@", {error.description}));
        case RuleError::Kind::counterStepIsZero: return localized("Der Zählerschritt darf nicht 0 sein.");
    }
    return {};
}

std::string BatchRenameStore::entriesText(std::size_t count) { return renamestore::counted(count, "1 Eintrag", "%lld Einträge"); }
std::string BatchRenameStore::changingText(std::size_t count) {
    return renamestore::counted(count, "1 ändert sich", "%lld ändern sich");
}
std::string BatchRenameStore::conflictsText(std::size_t count) {
    return renamestore::counted(count, "1 Konflikt", "%lld Konflikte");
}

std::string BatchRenameStore::summaryText(const RenamePlan& plan) {
    return entriesText(plan.rows.size()) + " \u00B7 " + changingText(plan.changingRows()) + " \u00B7 " +
           conflictsText(plan.blockingRows());
}

const std::string& BatchRenameStore::tooSlowText() {
    static const std::string text = localized("Das Suchmuster rechnet zu lange \u2014 die Vorschau wurde abgebrochen.");
    return text;
}

const std::string& BatchRenameStore::manualNamesDiscardedText() {
    static const std::string text = localized("Handänderungen verworfen");
    return text;
}

std::optional<std::string> BatchRenameStore::folderErrorMessage() const {
    if (unreadableFolders_.empty()) return std::nullopt;
    if (unreadableFolders_.size() == 1) {
        return localized(
            LocalizationValue("Der Ordner \u201E%@\u201C ließ sich nicht lesen.", {renamestore::shownPath(unreadableFolders_[0])}));
    }
    std::string list;
    for (std::size_t i = 0; i < unreadableFolders_.size(); ++i) {
        if (i > 0) list += ", ";
        list += renamestore::shownPath(unreadableFolders_[i]);
    }
    return localized(LocalizationValue("Diese Ordner ließen sich nicht lesen: %@", {list}));
}

std::optional<std::string> BatchRenameStore::hintMessage(bool hasIncompleteFolder) const {
    if (manualNamesWereDiscarded_) return manualNamesDiscardedText();
    if (hasIncompleteFolder) return localized("Ein Ordner ließ sich nur unvollständig lesen.");
    return std::nullopt;
}

// --- Rule, typed names, presets ------------------------------------------------------------------

void BatchRenameStore::setRule(RenameRule rule) {
    if (rule_ == rule) return;
    rule_ = std::move(rule);
    changes_.notify(Change::rule);
    if (isLoading_) return;
    if (!manualNames_.empty()) {
        set(manualNames_, ManualNames{}, Change::manualNames);
        manualNamesWereDiscarded_ = true;
    }
    recompute();
}

void BatchRenameStore::setManualName(const std::string& name, const FSPath& path) {
    ManualNames names = manualNames_;
    if (name.empty()) {
        names.erase(path);
    } else {
        names.insert_or_assign(path, name);
    }
    set(manualNames_, std::move(names), Change::manualNames);
    manualNamesWereDiscarded_ = false;
    recompute();
}

void BatchRenameStore::reset() {
    setRule(RenameRule{});
    if (!manualNames_.empty()) {
        set(manualNames_, ManualNames{}, Change::manualNames);
        recompute();
    }
    manualNamesWereDiscarded_ = false;
    set(hint_, {}, Change::hint);
}

std::vector<std::string> BatchRenameStore::presetNames() const {
    std::vector<std::string> names;
    if (!presets_) return names;
    for (const RenamePreset& preset : presets_->renamePresets()) {
        if (!isReservedPresetName(preset.name)) names.push_back(preset.name);
    }
    return names;
}

void BatchRenameStore::savePreset(const std::string& name) {
    if (name.empty() || isReservedPresetName(name)) return;
    store(rule_, name);
}

void BatchRenameStore::store(const RenameRule& rule, const std::string& name) {
    if (!presets_) return;
    std::vector<RenamePreset> list = presets_->renamePresets();
    auto it = std::ranges::find_if(list, [&](const RenamePreset& p) { return p.name == name; });
    if (it != list.end()) {
        *it = RenamePreset{name, rule};
    } else {
        list.push_back(RenamePreset{name, rule});
    }
    presets_->setRenamePresets(std::move(list));
}

void BatchRenameStore::loadPreset(const std::string& name) {
    if (isReservedPresetName(name) || !presets_) return;
    for (const RenamePreset& preset : presets_->renamePresets()) {
        if (preset.name == name) {
            RenameRule rule = preset.rule;  // the list may change under the hook
            return setRule(std::move(rule));
        }
    }
}

void BatchRenameStore::deletePreset(const std::string& name) {
    if (isReservedPresetName(name) || !presets_) return;
    std::vector<RenamePreset> list = presets_->renamePresets();
    std::erase_if(list, [&](const RenamePreset& p) { return p.name == name; });
    presets_->setRenamePresets(std::move(list));
}

// --- Starting ------------------------------------------------------------------------------------

void BatchRenameStore::start(std::function<void(std::optional<fileops::JobID>)> done) {
    if (workspace_->isShuttingDown() || isStarting_) return done(std::nullopt);
    isStarting_ = true;
    std::weak_ptr<BatchRenameStore> weak = weak_from_this();
    auto finish = [weak, done = std::move(done)](std::optional<fileops::JobID> job) {
        auto self = weak.lock();
        if (!self) return;
        self->isStarting_ = false;
        done(job);
    };
    recheck([weak, finish = std::move(finish)]() mutable {
        if (auto self = weak.lock()) self->continueStart(std::move(finish));
    });
}

void BatchRenameStore::continueStart(std::function<void(std::optional<fileops::JobID>)> finish) {
    if (!canStart_ || steps_.empty()) return finish(std::nullopt);
    std::optional<FSPath> root = commonRoot_;
    if (!root) {
        if (inputs_.empty()) return finish(std::nullopt);
        root = renamestore::folderOf(inputs_.front().path);
    }

    // The job's rows are built from copies of the plan's steps once: the store keeps its steps,
    // the copies move on into the operation.
    std::vector<fileops::RenameJob::Step> steps;
    steps.reserve(steps_.size());
    std::unordered_map<FSPath::SpellingKey, FileItem> carried;
    for (const RenamePlan::Step& step : steps_) {
        const auto key = step.from.spellingKey();
        const FileItem* item = nullptr;
        if (auto it = items_.find(key); it != items_.end()) {
            item = &it->second;
        } else if (auto found = carried.find(key); found != carried.end()) {
            item = &found->second;
        }
        if (!item) return finish(std::nullopt);
        if (step.isIntermediate) carried.insert_or_assign(step.to.spellingKey(), *item);
        steps.push_back(fileops::RenameJob::Step{step.from, step.to, *item, step.isIntermediate});
    }

    PlannedOperation operation;
    operation.kind = fileops::OperationKind::rename;
    std::unordered_set<FSPath> parents;
    const FSPath* lastParent = nullptr;  // the steps of one folder follow each other
    for (const RenamePlan::Step& step : steps_) {
        if (step.isIntermediate) continue;
        operation.sources.push_back(step.from);
        if (lastParent && renamestore::isDirectlyIn(step.from, *lastParent)) continue;
        if (auto parent = step.from.parent()) lastParent = &*parents.insert(std::move(*parent)).first;
    }
    operation.plan = fileops::RenameJob::plan(std::move(steps));
    const FSPath target = parents.size() == 1 ? *parents.begin() : *root;
    operation.targetParent = target;
    operation.undoPolicy = fileops::UndoPolicy::capture();
    operation.affectedFolderCount = static_cast<int>(parents.size());
    operation.title = std::nullopt;

    std::weak_ptr<BatchRenameStore> weak = weak_from_this();
    filekitcore::MainQueue* main = main_;
    workers_->submit(lifetime_.child(), [weak, main, fs = fileSystem_, target, operation = std::move(operation),
                                         finish = std::move(finish)]() mutable {
        auto capabilities = fs->capabilities(target, target).value_or(filekitcore::FSCapabilities{});
        main->post([weak, capabilities, operation = std::move(operation), finish = std::move(finish)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            WorkspaceStore& workspace = *self->workspace_;
            std::optional<WriteProtection> reason;
            if (self->originTab_) {
                for (PaneStore* pane : {&workspace.left(), &workspace.right()}) {
                    const auto& tabs = pane->stack().tabs;
                    auto it = std::ranges::find_if(tabs, [&](const TabState& t) { return t.id == *self->originTab_; });
                    if (it == tabs.end()) continue;
                    if (it->isWriteProtected()) reason = WriteProtection::batchRename;
                    break;
                }
            }
            std::weak_ptr<WorkspaceStore> weakWorkspace = self->workspace_;
            const bool permitted = WriteProtectionGate::permit(
                reason, workspace.source().stack(), workspace.target().stack(), [weakWorkspace](TransientStatus status) {
                    if (auto ws = weakWorkspace.lock()) ws->post(status);
                });
            if (!permitted) return finish(std::nullopt);
            operation.tier = fileops::UndoPlanner::tier(operation.plan, capabilities, fileops::UndoPolicy::capture());
            RunnerEnvironment env{self->workspace_, self->main_, self->workers_};
            OperationRunner::submit(env, std::move(operation), std::nullopt,
                                    [weak, finish = std::move(finish)](std::optional<fileops::JobID> job) {
                                        auto self = weak.lock();
                                        if (!self) return;
                                        if (job) self->store(self->rule_, std::string(lastPresetName));
                                        finish(job);
                                    });
        });
    });
}

}  // namespace zorvik::commands
