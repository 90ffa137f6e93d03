#include "Commands/Search/SearchWindowStore.h"

#include "Commands/Localization.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/SearchResultsSnapshot.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/FileSystem.h"
#include "Search/SearchEngine.h"

#include <chrono>

namespace zorvik::commands {

using filekitcore::FileSystem;
using filekitcore::FSPath;
using search::SearchDelivery;
using search::SearchEngine;
using search::SearchQuery;
using search::SearchQueryError;

namespace {

SearchWindowStore::Engine defaultEngine() {
    return [](const SearchQuery& query, const std::shared_ptr<FileSystem>& fileSystem) {
        if (query.root.isArchive()) {
            if (auto flat = std::dynamic_pointer_cast<filekitcore::FlatEntryListing>(fileSystem)) {
                return SearchEngine::run(query, std::move(flat));
            }
        }
        return SearchEngine::run(query, fileSystem, std::chrono::milliseconds(100), SearchEngine::defaultListTimeout,
                                 SearchEngine::defaultRegexMatchTimeout, SearchEngine::continuousClock());
    };
}

const FSPath& activeLocation(WorkspaceStore& workspace) {
    return workspace.source().stack().active().pane.location.path;
}

}  // namespace

std::shared_ptr<SearchWindowStore> SearchWindowStore::make(Config config) {
    return std::shared_ptr<SearchWindowStore>(new SearchWindowStore(std::move(config)));
}

SearchWindowStore::SearchWindowStore(Config config)
    : config_(std::move(config)),
      engine_(config_.engine ? *config_.engine : defaultEngine()),
      query_(activeLocation(*config_.workspace)),
      hop_(std::make_shared<search::MainThreadHop>(*config_.mainQueue)) {
    if (!config_.clock) config_.clock = SearchEngine::continuousClock();
    prefillFromActivePane();
}

SearchWindowStore::~SearchWindowStore() {
    // A delivery waiting for the main thread is answered "gone"; the run stops with it.
    hop_->close();
    if (run_) run_->requestStop();
}

filekitcore::Subscription SearchWindowStore::observe(std::function<void(Change)> handler) {
    return changes_.subscribe(std::move(handler));
}

void SearchWindowStore::setQuery(SearchQuery query) {
    if (query == query_) return;
    query_ = std::move(query);
    announce(Change::query);
}

void SearchWindowStore::editQuery(const std::function<void(SearchQuery&)>& edit) {
    edit(query_);
    announce(Change::query);
}

void SearchWindowStore::setState(State state) {
    if (state == state_) return;
    state_ = std::move(state);
    announce(Change::state);
}

void SearchWindowStore::setValidationError(std::optional<std::string> error) {
    if (error == validationError_) return;
    validationError_ = std::move(error);
    announce(Change::validationError);
}

void SearchWindowStore::setProgress(std::optional<search::SearchProgress> progress) {
    if (progress == progress_) return;
    progress_ = std::move(progress);
    announce(Change::progress);
}

void SearchWindowStore::setSummary(std::optional<search::SearchSummary> summary) {
    if (summary == summary_) return;
    summary_ = std::move(summary);
    announce(Change::summary);
}

void SearchWindowStore::setHits(std::vector<search::SearchHit> hits) {
    if (hits == hits_) return;
    hits_ = std::move(hits);
    announce(Change::hits);
}

void SearchWindowStore::prefillFromActivePane() {
    if (state_.kind == State::Kind::running) return;
    query_.root = activeLocation(*config_.workspace);
    announce(Change::query);
    query_.includeHidden = config_.workspace->showsHiddenEntries();
    announce(Change::query);
}

void SearchWindowStore::clearValidationError() {
    if (state_.kind == State::Kind::running) return;
    setValidationError(std::nullopt);
}

void SearchWindowStore::start() {
    if (state_.kind == State::Kind::running) return;
    if (!query_.root.isAbsolute()) {
        setValidationError(localized("Bitte eine absolute Wurzel angeben"));
        return;
    }
    if (query_.root.isArchive() && query_.content) {
        setValidationError(contentBlockedHint());
        return;
    }
    if (auto valid = query_.validate(); !valid) {
        setValidationError(message(valid.error()));
        return;
    }
    setValidationError(std::nullopt);
    runQuery_ = query_;
    setHits({});
    mainActorHops_ = 0;
    setProgress(std::nullopt);
    setSummary(std::nullopt);
    ++generation_;
    setState(State::running());

    const std::uint64_t generation = generation_;
    auto events = engine_(query_, config_.fileSystem);
    std::weak_ptr<SearchWindowStore> weak = weak_from_this();
    SearchDelivery::Deliver deliver = [weak, generation, hop = hop_](SearchDelivery::Value value) {
        auto carried = std::make_shared<SearchDelivery::Value>(std::move(value));
        return hop->hop([weak, generation, carried] {
            auto store = weak.lock();
            if (!store) return false;
            store->absorb(std::move(*carried), generation);
            return true;
        });
    };
    if (run_) run_->requestStop();
    run_ = SearchDelivery::start(std::move(events), batchSize, batchInterval, config_.clock, std::move(deliver));
}

void SearchWindowStore::stop() {
    if (state_.kind != State::Kind::running) return;
    finish(State::stopped());
    if (run_) run_->requestStop();
    run_.reset();
}

void SearchWindowStore::awaitSettled(std::function<void()> settled) {
    if (state_.kind != State::Kind::running) {
        settled();
        return;
    }
    settledWaiters_.push_back(std::move(settled));
}

void SearchWindowStore::absorb(SearchDelivery::Value delivery, std::uint64_t generation) {
    ++mainActorHops_;
    if (generation != generation_) return;
    if (auto* hits = std::get_if<std::vector<search::SearchHit>>(&delivery)) {
        hits_.insert(hits_.end(), std::make_move_iterator(hits->begin()), std::make_move_iterator(hits->end()));
        announce(Change::hits);
    } else if (auto* progress = std::get_if<search::SearchProgress>(&delivery)) {
        setProgress(std::move(*progress));
    } else if (auto* summary = std::get_if<search::SearchSummary>(&delivery)) {
        if (state_.kind != State::Kind::running) return;
        setSummary(*summary);
        finish(State::done(std::move(*summary)));
    } else if (auto* failure = std::get_if<search::SearchFailure>(&delivery)) {
        finish(State::failed(*failure));
    } else {
        finish(State::stopped());
    }
}

void SearchWindowStore::finish(State state) {
    if (state_.kind != State::Kind::running) return;
    setState(std::move(state));
    for (auto& waiter : std::exchange(settledWaiters_, {})) waiter();
}

bool SearchWindowStore::handOver() {
    if (!runQuery_) return false;
    if (state_.kind == State::Kind::idle) return false;
    if (state_.kind == State::Kind::failed && state_.failure->kind == search::SearchFailure::Kind::root) return false;
    stop();
    const bool incomplete = state_.kind != State::Kind::done;
    PaneStore& pane = config_.workspace->source();
    const TabState& tab = pane.stack().active();
    HistoryEntry returnTo{tab.pane.location, tab.pane.cursor, std::nullopt};
    std::vector<SearchHit> hits;
    hits.reserve(hits_.size());
    for (const auto& hit : hits_) hits.push_back(SearchHit{hit.path, hit.item, hit.relativePath, hit.depth});
    pane.present(SearchResultsSnapshot(runQuery_->root, title(*runQuery_), std::move(hits), std::move(returnTo),
                                       incomplete, false));
    return true;
}

void SearchWindowStore::reveal(const search::SearchHit& hit) {
    auto parent = hit.path.parent();
    if (!parent) return;
    config_.workspace->source().navigate(*parent, hit.item.name);
}

std::optional<FSPath> SearchWindowStore::runRoot() const {
    if (!runQuery_) return std::nullopt;
    return runQuery_->root;
}

bool SearchWindowStore::contentSearchIsBlocked() const { return query_.root.isArchive(); }

std::string SearchWindowStore::contentBlockedHint() {
    return localized("Inhaltssuche ist in Archiven nicht verfügbar.");
}

std::string SearchWindowStore::message(const SearchQueryError& error) {
    switch (error.kind) {
    case SearchQueryError::Kind::invalidRegex: return localized(LocalizationValue("Ungültiges Suchmuster: %@", {error.pattern}));
    case SearchQueryError::Kind::sizeRangeInverted: return localized("Die Mindestgröße ist größer als die Höchstgröße.");
    case SearchQueryError::Kind::depthBelowOne: return localized("Die Suchtiefe muss mindestens 1 sein.");
    case SearchQueryError::Kind::contentCapBelowClassificationWindow:
        return localized("Die Kappe für die Inhaltssuche muss mindestens 4096 Byte sein.");
    case SearchQueryError::Kind::contentSearchUnavailable: return contentBlockedHint();
    }
    return contentBlockedHint();
}

std::string SearchWindowStore::title(const SearchQuery& query) {
    std::string path = query.root.isAbsolute() ? "/" : "";
    const auto& components = query.root.components();
    for (std::size_t i = 0; i < components.size(); ++i) path += (i == 0 ? "" : "/") + components[i];
    const std::string pattern = query.namePattern.empty() ? "*" : query.namePattern;
    return pattern + " in " + path;
}

}  // namespace zorvik::commands
