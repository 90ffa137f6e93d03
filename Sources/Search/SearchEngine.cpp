#include "Search/SearchEngine.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/NamePattern.h"
#include "Search/ContentScanner.h"
#include "Search/SearchQuery.h"
#include "Search/SearchWalker.h"

namespace zorvik::search {

using filekitcore::AnyError;
using filekitcore::Clock;
using filekitcore::ClockDuration;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FileSystem;
using filekitcore::FlatEntryListing;
using filekitcore::Stream;
using filekitcore::StreamContinuation;
using filekitcore::TaskContext;
using filekitcore::WorkerPool;

namespace {

// One thread per running search; searches beyond that wait for a free one.
WorkerPool& producerPool() {
    static WorkerPool& pool = WorkerPool::lifelong("zorvik.search", 16);
    return pool;
}

// Starts `body` on a worker under `context`; the stream's end for the consumer stops it.
void startProducer(TaskContext context, StreamContinuation<SearchEvent> continuation,
                   std::function<std::expected<void, AnyError>(StreamContinuation<SearchEvent>&)> body) {
    continuation.onTermination([context](filekitcore::StreamTermination) { context.requestStop(); });
    producerPool().submit(context, [continuation = std::move(continuation), body = std::move(body)]() mutable {
        auto result = body(continuation);
        if (!result && !result.error().isCancellation()) {
            continuation.finish(std::move(result.error()));
        } else {
            continuation.finish();
        }
    });
}

bool startsWithDot(const std::string& name) { return !name.empty() && name[0] == '.'; }

}  // namespace

std::shared_ptr<Clock> SearchEngine::continuousClock() {
    return std::shared_ptr<Clock>(std::shared_ptr<void>(), &filekitcore::ContinuousClock::shared());
}

Stream<SearchEvent> SearchEngine::run(const SearchQuery& query, std::shared_ptr<FileSystem> fileSystem,
                                      ClockDuration progressInterval, ClockDuration listTimeout,
                                      ClockDuration regexMatchTimeout, std::shared_ptr<Clock> clock) {
    if (auto valid = query.validate(); !valid) return Stream<SearchEvent>::failed(AnyError(valid.error()));
    auto [stream, continuation] = filekitcore::makeStream<SearchEvent>();
    const TaskContext context = TaskContext::makeRoot().withLane(filekitcore::RemoteRequestLane::background);
    startProducer(context, std::move(continuation),
                  [query, fileSystem = std::move(fileSystem), progressInterval, listTimeout, regexMatchTimeout,
                   clock = std::move(clock)](StreamContinuation<SearchEvent>& out) {
                      return SearchWalker::run(query, fileSystem, progressInterval, listTimeout, regexMatchTimeout,
                                               *clock, ContentScanner::sharedPending(), {},
                                               [&out](SearchEvent event) { out.yield(std::move(event)); });
                  });
    return std::move(stream);
}

Stream<SearchEvent> SearchEngine::run(const SearchQuery& query, std::shared_ptr<FlatEntryListing> flat) {
    if (auto valid = query.validate(); !valid) return Stream<SearchEvent>::failed(AnyError(valid.error()));
    if (query.content) {
        return Stream<SearchEvent>::failed(
            AnyError(SearchQueryError::of(SearchQueryError::Kind::contentSearchUnavailable)));
    }
    auto [stream, continuation] = filekitcore::makeStream<SearchEvent>();
    startProducer(TaskContext::makeRoot(), std::move(continuation),
                  [query, flat = std::move(flat)](StreamContinuation<SearchEvent>& out)
                      -> std::expected<void, AnyError> {
                      const TaskContext context = TaskContext::current();
                      auto entries = flat->allEntries(query.root);
                      if (!entries) {
                          if (entries.error().isCancellation() && context.stopRequested()) return {};
                          return std::unexpected(
                              AnyError(SearchError::rootUnreadable(query.root, entries.error().errnoValue())));
                      }
                      const filekitcore::NamePattern pattern(query.namePattern);
                      std::int64_t matches = 0;
                      std::int64_t folders = 0;
                      for (const filekitcore::FlatEntry& entry : *entries) {
                          if (context.stopRequested()) return {};
                          const FileItem& item = entry.item;
                          const auto depth = static_cast<std::int64_t>(entry.relativePath.size());
                          if (query.maxDepth && depth > *query.maxDepth) continue;
                          if (item.kind == FileKind::directory) ++folders;
                          if (!query.includeHidden) {
                              if (startsWithDot(item.name) && !item.exemptFromDotHiding) continue;
                              if ((item.flags & FileItem::hiddenFlag) != 0) continue;
                              bool insideDotFolder = false;
                              for (std::size_t i = 0; i + 1 < entry.relativePath.size(); ++i) {
                                  insideDotFolder = insideDotFolder || startsWithDot(entry.relativePath[i]);
                              }
                              if (insideDotFolder) continue;
                          }
                          if (!SearchWalker::matchesCriteria(item, pattern, query)) continue;
                          ++matches;
                          out.yield(SearchHit{entry.path, item, entry.relativePath, depth});
                      }
                      if (context.stopRequested()) return {};
                      SearchSummary summary;
                      summary.matches = matches;
                      summary.directoriesVisited = folders + 1;
                      summary.entriesSeen = static_cast<std::int64_t>(entries->size());
                      out.yield(std::move(summary));
                      return {};
                  });
    return std::move(stream);
}

}  // namespace zorvik::search
