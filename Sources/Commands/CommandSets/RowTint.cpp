#include "Commands/CommandSets/RowTint.h"

#include "Commands/Localization.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zorvik::commands {

namespace CommandEffect {

using filekitcore::FileItem;
using filekitcore::FSPath;

Date date(const filekitcore::FileTimestamp& time) {
    return static_cast<double>(time.seconds) + static_cast<double>(time.nanoseconds) / 1'000'000'000.0;
}

Snapshot Snapshot::capture(std::string folder, const std::vector<FileItem>& items, Instant start) {
    Snapshot snapshot;
    snapshot.folder = std::move(folder);
    snapshot.entries.reserve(items.size());
    for (const auto& item : items) snapshot.entries.insert_or_assign(item.id, Entry{date(item.modified), item.logicalSize});
    snapshot.start = start;
    return snapshot;
}

Result compare(const Snapshot& before, const std::vector<FileItem>& after) {
    Result result;
    std::unordered_set<filekitcore::FileID> seen;
    seen.reserve(after.size());
    for (const auto& item : after) {
        seen.insert(item.id);
        auto old = before.entries.find(item.id);
        if (old == before.entries.end()) {
            result.new_.insert(item.id);
        } else if (date(item.modified) != old->second.mtime || item.logicalSize != old->second.size) {
            result.changed.insert(item.id);
        }
    }
    for (const auto& [id, entry] : before.entries) {
        if (!seen.contains(id)) ++result.removed;
    }
    return result;
}

std::optional<std::string> name(std::string_view line) {
    auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t begin = 0;
    while (begin < line.size() && isSpace(static_cast<unsigned char>(line[begin]))) ++begin;
    if (begin == line.size()) return std::nullopt;
    std::size_t end = begin;
    // The word ends where the shell ends it: at a blank or an operator ("clear;ls" runs clear).
    static constexpr std::string_view operators = ";&|<>()";
    while (end < line.size() && !isSpace(static_cast<unsigned char>(line[end])) &&
           operators.find(line[end]) == std::string_view::npos)
        ++end;
    if (end == begin) return std::nullopt;
    return std::string(line.substr(begin, end - begin));
}

std::string durationText(double seconds) {
    const auto s = seconds > 0 ? static_cast<std::int64_t>(std::floor(seconds)) : std::int64_t{0};
    if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
    return fmt::format("{}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

std::optional<Snapshot> commandSnapshot(const PaneStore& pane, Instant start) {
    auto items = pane.commandSnapshotItems();
    if (!items) return std::nullopt;
    return Snapshot::capture(pane.pane().location.path.posix(), *items, start);
}

std::optional<Snapshot> commandSnapshotOfCouplingSide(const PaneStore& pane, Instant start,
                                                      const std::optional<FSPath>& sourcePreviewHome) {
    if (!sourcePreviewHome) return commandSnapshot(pane, start);
    const auto& tab = pane.stack().active();
    auto memo = pane.previewDepartures().find(tab.id);
    if (memo == pane.previewDepartures().end()) return std::nullopt;
    if (!(memo->second.from == *sourcePreviewHome) || !(memo->second.shown == tab.pane.location.path) ||
        !memo->second.originItems) {
        return std::nullopt;
    }
    return Snapshot::capture(sourcePreviewHome->posix(), *memo->second.originItems, start);
}

}  // namespace CommandEffect

namespace {

using filekitcore::FSPath;

bool shows(const PaneStore& pane, const std::string& folder) {
    const auto& location = pane.pane().location;
    return !location.isVirtual() && location.path.isLocal() && location.path.posix() == folder;
}

// Grace waits before reading a watched folder.
filekitcore::WorkerPool& graceWaiters() {
    static filekitcore::WorkerPool pool("zv-tint-grace", 2);
    return pool;
}

}  // namespace

// The totals of one comparison while its panes report in.
struct CommandEffectCycle::Comparison {
    std::int64_t generation = 0;
    std::optional<std::string> name;
    std::optional<int> exitStatus;
    std::size_t pending = 0;
    std::unordered_map<std::string, CommandEffect::Result> folders;  // each folder counts once
};

std::shared_ptr<CommandEffectCycle> CommandEffectCycle::make(std::weak_ptr<WorkspaceStore> store, Inputs inputs) {
    return std::shared_ptr<CommandEffectCycle>(new CommandEffectCycle(std::move(store), std::move(inputs)));
}

CommandEffectCycle::CommandEffectCycle(std::weak_ptr<WorkspaceStore> store, Inputs inputs)
    : store_(std::move(store)), inputs_(std::move(inputs)) {}

CommandEffectCycle::~CommandEffectCycle() { graceStop_.request_stop(); }

void CommandEffectCycle::commandStarted(CommandEffect::Instant at) {
    auto store = store_.lock();
    if (!store) return;
    store->left().setCommandTint(std::nullopt);
    store->right().setCommandTint(std::nullopt);
    resultLine_.reset();
    if (!inputs_.integrationActive() || run_) return;

    ++generation_;
    Run run;
    run.generation = generation_;
    run.start = at;
    PaneSide coupled = store->activeSide();
    if (inputs_.couplingSide) {
        coupled = inputs_.couplingSide();
    } else if (store->quickViewSide() == coupled) {
        coupled = otherSide(coupled);
    }
    const auto home = inputs_.previewHome ? inputs_.previewHome() : std::nullopt;
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        const PaneStore& pane = *store->pane(side);
        auto snapshot = side == coupled ? CommandEffect::commandSnapshotOfCouplingSide(pane, at, home)
                                        : CommandEffect::commandSnapshot(pane, at);
        if (snapshot) run.snapshots.emplace_back(side, std::move(*snapshot));
    }
    run_ = std::move(run);
}

void CommandEffectCycle::abandon() {
    run_.reset();
    resultLine_.reset();
    ++generation_;
}

void CommandEffectCycle::commandLine(std::string_view line) {
    if (run_ && !run_->name) run_->name = CommandEffect::name(line);
}

void CommandEffectCycle::commandFinished(std::optional<int> exitStatus, CommandEffect::Instant at) {
    if (!run_ || run_->finished) return;
    run_->finished = true;
    run_->exitStatus = exitStatus;
    run_->end = at;
}

void CommandEffectCycle::promptReturned() {
    if (!run_) return;
    Run run = std::move(*run_);
    run_.reset();
    if (!run.finished || !inputs_.integrationActive()) return;
    const double seconds = std::chrono::duration<double>(run.end - run.start).count();
    if (seconds >= CommandEffect::headThreshold) {
        std::string line;
        if (run.exitStatus) line = fmt::format("Exit {} · ", *run.exitStatus);
        resultLine_ = line + CommandEffect::durationText(seconds);
    }
    std::weak_ptr<CommandEffectCycle> weak = weak_from_this();
    auto store = store_.lock();
    if (!store) return;
    // The comparison runs as a task of its own on the main thread.
    store->mainQueue().post([weak, run = std::move(run)]() mutable {
        if (auto self = weak.lock()) self->compare(std::move(run));
    });
}

void CommandEffectCycle::compare(Run run) {
    auto store = store_.lock();
    if (!store) return;
    auto comparison = std::make_shared<Comparison>();
    comparison->generation = run.generation;
    comparison->name = run.name;
    comparison->exitStatus = run.exitStatus;
    comparison->pending = run.snapshots.size() + 1;  // one more for the end of this loop
    std::weak_ptr<CommandEffectCycle> weak = weak_from_this();

    auto reportIn = [weak, comparison] {
        if (--comparison->pending > 0) return;
        auto self = weak.lock();
        if (!self || comparison->generation != self->generation_) return;
        auto store = self->store_.lock();
        if (!store) return;
        std::int64_t added = 0, changed = 0, removed = 0;
        for (const auto& [folder, result] : comparison->folders) {
            added += static_cast<std::int64_t>(result.new_.size());
            changed += static_cast<std::int64_t>(result.changed.size());
            removed += result.removed;
        }
        if (auto status = summary(comparison->name, added, changed, removed, comparison->exitStatus)) store->post(*status);
    };

    for (auto& [side, snapshot] : run.snapshots) {
        std::shared_ptr<PaneStore> pane = store->pane(side);
        if (!shows(*pane, snapshot.folder)) {
            reportIn();
            continue;
        }
        std::weak_ptr<PaneStore> weakPane = pane;
        auto settled = std::make_shared<std::function<void()>>();
        *settled = [weak, weakPane, comparison, reportIn, snapshot = std::move(snapshot),
                    again = std::weak_ptr<std::function<void()>>(settled)] {
            auto self = weak.lock();
            auto p = weakPane.lock();
            // A listing that started again meanwhile is awaited too.
            if (self && p && p->pane().listing.isLoading()) {
                if (auto next = again.lock()) return p->awaitListingSettled([next] { (*next)(); });
            }
            if (self && p && comparison->generation == self->generation_ && shows(*p, snapshot.folder) &&
                p->pane().listing.isComplete()) {
                const auto& entries = p->pane().entries;
                auto result = CommandEffect::compare(snapshot, entries.items());
                if (!result.new_.empty() || !result.changed.empty()) {
                    p->setCommandTint(CommandEffect::Tint{p->pane().location.path, result.new_, result.changed, comparison->name});
                }
                auto [it, first] = comparison->folders.try_emplace(snapshot.folder, result);
                if (!first) {
                    it->second.new_.insert(result.new_.begin(), result.new_.end());
                    it->second.changed.insert(result.changed.begin(), result.changed.end());
                }
            }
            reportIn();
        };
        if (pane->watcherStatus() != WatcherStatus::events) {
            pane->refresh();
            pane->awaitListingSettled([settled] { (*settled)(); });
            continue;
        }
        auto* main = &store->mainQueue();
        auto* clock = &store->clock();
        const auto grace = inputs_.eventGrace;
        graceWaiters().submit([main, clock, grace, stop = graceStop_.get_token(), weakPane, settled]() mutable {
            clock->sleepUntil(clock->now() + grace, stop);
            main->post([weakPane, settled] {
                if (auto p = weakPane.lock()) return p->awaitListingSettled([settled] { (*settled)(); });
                (*settled)();
            });
        });
    }
    reportIn();
}

std::optional<TransientStatus> CommandEffectCycle::summary(const std::optional<std::string>& name, std::int64_t added,
                                                           std::int64_t changed, std::int64_t removed,
                                                           std::optional<int> exitStatus) {
    std::vector<std::string> parts;
    if (added != 0) parts.push_back(localized(LocalizationValue("%lld neu", {std::to_string(added)})));
    if (changed != 0) parts.push_back(localized(LocalizationValue("%lld geändert", {std::to_string(changed)})));
    if (removed != 0) parts.push_back(localized(LocalizationValue("%lld entfernt", {std::to_string(removed)})));
    const bool failed = exitStatus && *exitStatus != 0;
    // A clean exit is no news of its own, but it completes the news of what changed.
    if (exitStatus && (failed || !parts.empty()))
        parts.push_back(localized(LocalizationValue("Exit %lld", {std::to_string(*exitStatus)})));
    if (parts.empty()) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += ", ";
        text += parts[i];
    }
    if (name) text = *name + ": " + text;
    return TransientStatus{std::move(text), failed, TransientStatus::defaultDuration};
}

}  // namespace zorvik::commands
