// Opening archive entries and server files: inner archives are checked and staged before the
// pane opens them, server archives are staged, other files open through local copies, and the
// staged copy of a refused archive may still open with its default application.

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "Commands/Archives/ArchiveNameText.h"
#include "Commands/Archives/ArchiveOpenResult.h"
#include "Commands/Archives/ArchiveOpening.h"
#include "Commands/Archives/ArchivePasswordGate.h"
#include "Commands/Archives/ArchivePasswordPrompting.h"
#include "Commands/Archives/ArchiveTransferTexts.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/CommandServices.h"
#include "Commands/Jobs/RunnerWorkspace.h"
#include "Commands/Localization.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/RemoteView/RemoteViewFetch.h"
#include "Commands/RemoteView/RemoteViewText.h"
#include "Commands/SummaryText.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileOps/Extraction/ArchiveTransferBudget.h"

#include <cerrno>
#include <filesystem>
#include <limits>

namespace zorvik::commands {

std::shared_ptr<ArchiveStage> RunnerWorkspace::wireArchiveStage() {
    return services().archives ? services().archives->stage() : nullptr;
}

namespace ArchiveNestingText {

std::string tooDeep(const std::string& name, std::int64_t limit) {
    return localized({"„%@“ liegt zu tief. Archive in Archiven öffnet Zorvik bis Tiefe %lld; mit F5 lässt es sich "
                      "herauskopieren.",
                      {displayName(name), std::to_string(limit)}});
}

std::string confirmTitle(const std::string& name, const std::string& size, const std::string& archive) {
    return localized({"„%@“ ist %@ groß und liegt im Archiv „%@“. Zum Öffnen entpacken?",
                      {displayName(name), size, displayName(archive)}});
}

}  // namespace ArchiveNestingText

namespace ArchiveOpening {

using archivefs::ArchiveEntryKind;
using archivefs::ArchiveEntryMark;
using archivefs::ArchiveIndexEntry;
using filekitcore::ArchiveID;
using filekitcore::FSPath;

namespace entry_opening {

// The threshold from which unpacking an inner archive asks first; fixed, not a limit of the table.
constexpr std::int64_t innerQuestionBytes = 104'857'600;

void complete(const std::function<void()>& done) {
    if (done) done();
}

std::string nameOf(const FSPath& path) { return path.lastComponent().value_or(path.posix()); }

void post(RunnerWorkspace& store, const std::string& text) {
    store.post(TransientStatus{text, true, std::chrono::seconds(6)});
}

std::shared_ptr<ArchiveStage> stageOf(RunnerWorkspace& store) {
    auto stage = store.services().archives ? store.services().archives->stage() : nullptr;
    return stage ? stage : store.wireArchiveStage();
}

void openLocalCopy(const std::string& copy, RunnerWorkspace& store, std::function<void(bool)> answered) {
    auto opener = store.services().opener;
    if (!opener) return answered(false);
    opener->open(FSPath::local(copy), std::move(answered));
}

// Runs `work` on a worker and `then` on the main thread, unless the store is gone by then.
template <class R>
void offMain(const RunnerEnvironment& env, std::function<R()> work, std::function<void(RunnerWorkspace&, R)> then) {
    env.workers->submit([work = std::move(work), then = std::move(then), store = env.store, main = env.main]() mutable {
        auto result = std::make_shared<R>(work());
        main->post([store, then = std::move(then), result] {
            if (auto s = store.lock()) then(*s, std::move(*result));
        });
    });
}

// What the index says of the entry, read on a worker.
struct EntryLookup {
    bool loaded = false;
    std::optional<ArchiveIndexEntry> entry;
    std::optional<ArchiveIndexEntry> target;  // the entry, or the data a hard link stands for
    std::optional<std::pair<ArchiveID, archivefs::ArchiveInfo>> outer;
};

// Asks the size or ratio question where one is due; `go` runs when the opening may go on.
void askAboutSize(const FSPath& entry, const archivefs::ArchiveInfo& info, const EntryLookup& lookup,
                  const archivefs::ArchiveLimits& limits, const std::string& archiveName, RunnerWorkspace& store,
                  std::function<void()> go, std::function<void()> stop) {
    const std::vector<ArchiveIndexEntry> one{*lookup.target};
    std::int64_t ratioCompressed = info.sizeAtOpen;
    if (lookup.outer) ratioCompressed = std::min(lookup.outer->second.sizeAtOpen, info.sizeAtOpen);
    const auto ratio = fileops::ArchiveTransferBudget::estimate(one, limits, ratioCompressed, info.format);
    const auto size = fileops::ArchiveTransferBudget::estimate(one, limits, info.sizeAtOpen, info.format);
    auto presenter = store.services().presenter;
    auto ask = [presenter, go, stop](ConfirmRequest request) {
        if (!presenter) return stop();
        presenter->confirm(request, [go, stop](bool proceed) { proceed ? go() : stop(); });
    };
    ConfirmRequest request;
    request.destructive = false;
    request.proceedTitle = localized("Entpacken");
    request.showsCancelKey = false;
    if (ratio.ratioWarning) {
        request.title = localized("Das Archiv entpackt zu ungewöhnlich viel Daten");
        request.message = ArchiveTransferText::innerRatioMessage(
            SummaryText::bytes(ratio.declaredBytes),
            ratio.compressedBytes ? SummaryText::bytes(*ratio.compressedBytes) : "?");
        return ask(std::move(request));
    }
    std::int64_t total = 0;
    if (__builtin_add_overflow(size.declaredBytes, size.estimatedUnknownBytes, &total))
        total = std::numeric_limits<std::int64_t>::max();
    if (total < innerQuestionBytes) return go();
    request.title = ArchiveNestingText::confirmTitle(nameOf(entry), SummaryText::bytes(total), archiveName);
    request.message.clear();
    ask(std::move(request));
}

// A view copy of the entry, given the origin attribute and opened with its default
// application; the copy stays until the archive leaves the book.
void openEntryInDefaultApp(const FSPath& entry, const RunnerEnvironment& env, const std::function<void()>& done) {
    auto store = env.store.lock();
    if (!store) return complete(done);
    if (store->services().archiveFileOpening) {
        store->services().archiveFileOpening->openInDefaultApp(entry);
        return complete(done);
    }
    auto stage = stageOf(*store);
    auto cache = store->remoteViewCache();
    if (!stage || !cache) {
        store->post(TransientStatus{RemoteViewText::unavailable(), false, std::chrono::seconds(6)});
        return complete(done);
    }
    const std::string name = nameOf(entry);
    stage->stageView(entry, {}, [env, entry, cache, name, done](filekitcore::FSResult<std::string> copy) {
        auto store = env.store.lock();
        if (!store) return complete(done);
        if (!copy) {
            if (!copy.error().isCancellation()) post(*store, PaneStore::stagingFailure(copy.error(), name));
            return complete(done);
        }
        offMain<filekitcore::FSResult<void>>(
            env, [cache, entry, url = *copy] { return cache->applyCurrentQuarantine(entry, url); },
            [url = *copy, name, done](RunnerWorkspace& store, filekitcore::FSResult<void> marked) {
                if (!marked) {
                    post(store, ArchiveViewText::quarantineNotSet(name));
                    return complete(done);
                }
                openLocalCopy(url, store, [done](bool) { complete(done); });
            });
    });
}

// By the file's name: opens it as an archive location, as an ordinary file, or asks first and
// then opens it as an ordinary file.
void byName(const FSPath& file, const RunnerEnvironment& env, const std::function<void()>& asLocation,
            const std::function<void()>& asFile, const std::function<void()>& done) {
    auto store = env.store.lock();
    if (!store) return complete(done);
    const Kind kind = classify(file.lastComponent().value_or(""));
    if (kind.value == Kind::Case::openAsLocation) return asLocation();
    if (kind.value == Kind::Case::ordinaryFile) return asFile();
    auto presenter = store->services().presenter;
    if (!presenter) return complete(done);
    presenter->confirm(refusalQuestion(kind.refusal, file),
                       [asFile, done](bool proceed) { proceed ? asFile() : complete(done); });
}

}  // namespace entry_opening

using namespace entry_opening;

void openArchiveEntry(const FSPath& entry, PaneStore& pane, const RunnerEnvironment& env, std::function<void()> done) {
    byName(
        entry, env, [entry, &pane, env, done] { openInnerArchive(entry, pane, env, done); },
        [entry, env, done] { openEntryInDefaultApp(entry, env, done); }, done);
}

void openInnerArchive(const FSPath& entry, PaneStore& pane, const RunnerEnvironment& env, std::function<void()> done) {
    auto store = env.store.lock();
    const auto* idPointer = entry.endpoint().archiveID();
    if (!store || !idPointer || !store->services().archives) return complete(done);
    const ArchiveID id = *idPointer;
    auto book = store->services().archives;
    auto registry = book->registry();
    const std::string name = nameOf(entry);
    auto info = registry ? registry->info(id) : std::nullopt;
    if (!info) {
        post(*store, RemoteViewText::failed(name));
        return complete(done);
    }
    auto inner = registry->archiveRegistry();
    const archivefs::ArchiveLimits limits = inner ? inner->limits() : archivefs::ArchiveLimits::current();
    if (info->depth >= limits.maxArchiveNesting) {
        post(*store, ArchiveNestingText::tooDeep(name, limits.maxArchiveNesting));
        return complete(done);
    }
    std::weak_ptr<PaneStore> weakPane = pane.weak_from_this();
    auto windowBook = std::dynamic_pointer_cast<WindowArchiveBook>(book);

    // Step by step; each continuation checks that the window is still there.
    auto open = [env, entry, weakPane, book, windowBook, done](std::optional<WindowArchiveBook::OuterFileStamp> stamp) {
        auto store = env.store.lock();
        auto pane = weakPane.lock();
        if (!store || !pane) return complete(done);
        std::optional<std::string> token;
        if (stamp) token = stamp->stamp.token();
        auto note = [windowBook, stamp](const ArchiveID& opened, bool current) {
            if (windowBook && stamp) windowBook->noteOuterStamp(*stamp, opened, current);
        };
        stageOf(*store);
        pane->openInnerArchive(entry, token, note, [env, entry, book, done](ServerArchiveOpenResult result) {
            auto store = env.store.lock();
            if (!store) return complete(done);
            if (auto* refused = std::get_if<ServerArchiveOpenResult::Refused>(&result.value)) {
                return stagedCopyFallback(refused->refusal, entry, refused->stage, stageOf(*store), env, done);
            }
            if (auto* failed = std::get_if<ServerArchiveOpenResult::Failed>(&result.value)) {
                auto presenter = store->services().presenter;
                if (failed->errnoValue == ECANCELED || !presenter) return complete(done);
                return presenter->showError(failure(failed->errnoValue, entry), [done] { complete(done); });
            }
            complete(done);
        });
    };

    auto afterStamp = [env, entry, id, name, info = *info, limits, registry, book, open,
                       done](std::optional<WindowArchiveBook::OuterFileStamp> stamp) {
        offMain<EntryLookup>(
            env,
            [registry, id, entry] {
                EntryLookup lookup;
                auto index = registry->index(id);
                if (!index) return lookup;
                lookup.loaded = true;
                if (const auto* found = (*index)->entryAt(entry.components())) {
                    lookup.entry = *found;
                    lookup.target = *found;
                    if (found->kind == ArchiveEntryKind::hardlink) {
                        if (const auto* content = (*index)->linkContent(*found)) lookup.target = *content;
                    }
                }
                if (auto inner = registry->archiveRegistry()) lookup.outer = inner->outermost(id);
                return lookup;
            },
            [env, entry, id, name, info, limits, book, open, stamp, done](RunnerWorkspace& store, EntryLookup lookup) {
                if (!lookup.loaded || !lookup.entry) {
                    post(store, RemoteViewText::failed(name));
                    return complete(done);
                }
                const ArchiveIndexEntry& target = *lookup.target;
                std::optional<ArchiveViewText::Block> block;
                if (target.has(ArchiveEntryMark::unsafeName)) block = ArchiveViewText::Block::unsafeName;
                else if (target.kind == ArchiveEntryKind::device || target.kind == ArchiveEntryKind::fifo ||
                         target.kind == ArchiveEntryKind::socket)
                    block = ArchiveViewText::Block::special;
                else if (target.has(ArchiveEntryMark::notExtractable)) block = ArchiveViewText::Block::notExtractable;
                if (block) {
                    post(store, ArchiveViewText::blocked(*block, name));
                    return complete(done);
                }
                if (target.kind != ArchiveEntryKind::file) return complete(done);

                auto unlockAndOpen = [env, id, entry = *lookup.entry, open, stamp, done] {
                    ArchivePasswordGate::unlock(env, id, {entry}, ArchivePasswordPurpose::extract,
                                                [open, stamp, done](bool unlocked) {
                                                    if (!unlocked) return complete(done);
                                                    open(stamp);
                                                });
                };
                auto questions = [env, entry, info, lookup, limits, book, id, unlockAndOpen, done] {
                    auto store = env.store.lock();
                    if (!store) return complete(done);
                    auto origin = book->origin(id);
                    const std::string archiveName = origin ? origin->lastComponent().value_or("") : "";
                    askAboutSize(entry, info, lookup, limits, archiveName, *store, unlockAndOpen,
                                 [done] { complete(done); });
                };
                auto cache = store.remoteViewCache();
                if (!cache) return questions();
                offMain<bool>(
                    env,
                    [cache, entry] {
                        auto copy = cache->cachedCopy(entry, RemoteCopyKind::stage());
                        return copy && copy->has_value();
                    },
                    [unlockAndOpen, questions](RunnerWorkspace&, bool cached) { cached ? unlockAndOpen() : questions(); });
            });
    };

    book->verifyServerFile(id, [env, id, name, book, windowBook, afterStamp,
                                done](std::optional<ArchiveServerCheckError> verdict) {
        auto store = env.store.lock();
        if (!store) return complete(done);
        if (verdict) {
            std::string file = name;
            if (auto origin = book->origin(book->outermost(id)); origin && origin->lastComponent())
                file = *origin->lastComponent();
            const std::string text = verdict->kind == ArchiveServerCheckError::Kind::unreachable
                                         ? ArchiveStageText::unreachable(file, verdict->errnoValue)
                                         : ArchivePasswordGate::serverCheckText(*verdict, name);
            post(*store, text);
            return complete(done);
        }
        if (!windowBook) return afterStamp(std::nullopt);
        windowBook->outerFileStamp(id, [env, afterStamp, done](WindowArchiveBook::OuterStampReading reading) {
            auto store = env.store.lock();
            if (!store) return complete(done);
            using K = WindowArchiveBook::OuterStampReading::Kind;
            if (reading.kind == K::unreadable) {
                post(*store, ArchivePasswordText::changed(reading.name));
                return complete(done);
            }
            afterStamp(reading.kind == K::read ? reading.stamp : std::nullopt);
        });
    });
}

// MARK: Server files

void openServerFile(const FSPath& file, PaneStore& pane, const RunnerEnvironment& env, std::function<void()> done) {
    byName(
        file, env, [file, &pane, env, done] { openServerAsArchive(file, pane, env, done); },
        [file, env, done] { openServerCopy(file, env, done); }, done);
}

void openServerCopy(const FSPath& file, const RunnerEnvironment& env, std::function<void()> done) {
    auto store = env.store.lock();
    if (!store || !store->services().remoteViewFetch) return complete(done);
    store->services().remoteViewFetch->fetchWhole({file}, [env, done](std::optional<std::vector<std::string>> copies) {
        auto store = env.store.lock();
        if (!store || !copies || copies->empty()) return complete(done);
        openLocalCopy(copies->front(), *store, [done](bool) { complete(done); });
    });
}

void openServerAsArchive(const FSPath& file, PaneStore& pane, const RunnerEnvironment& env, std::function<void()> done) {
    auto store = env.store.lock();
    if (!store) return complete(done);
    auto stage = stageOf(*store);
    pane.openServerArchive(file, {}, [file, stage, env, done](ServerArchiveOpenResult result) {
        auto store = env.store.lock();
        if (!store) return complete(done);
        if (auto* refused = std::get_if<ServerArchiveOpenResult::Refused>(&result.value))
            return stagedCopyFallback(refused->refusal, file, refused->stage, stage, env, done);
        if (auto* failed = std::get_if<ServerArchiveOpenResult::Failed>(&result.value)) {
            auto presenter = store->services().presenter;
            if (!presenter) return complete(done);
            return presenter->showError(failure(failed->errnoValue, file), [done] { complete(done); });
        }
        complete(done);
    });
}

void stagedCopyFallback(ArchiveRefusal refusal, const FSPath& file, const std::string& copy,
                        std::shared_ptr<ArchiveStage> stage, const RunnerEnvironment& env, std::function<void()> done) {
    auto giveBack = [stage, copy, done] {
        if (!stage) return complete(done);
        stage->discard(copy, [done] { complete(done); });
    };
    auto store = env.store.lock();
    if (!store || !store->services().presenter) return giveBack();
    store->services().presenter->confirm(refusalQuestion(refusal, file), [env, file, copy, giveBack](bool proceed) {
        auto store = env.store.lock();
        auto cache = store ? store->remoteViewCache() : nullptr;
        if (!proceed || !cache) return giveBack();
        offMain<filekitcore::FSResult<void>>(
            env, [cache, file, copy] { return cache->applyCurrentQuarantine(file, copy); },
            [env, cache, copy, giveBack](RunnerWorkspace& store, filekitcore::FSResult<void> marked) {
                if (!marked) {
                    const auto name = std::filesystem::path(copy).filename().string();
                    post(store, ArchiveViewText::quarantineNotSet(name));
                    return giveBack();
                }
                cache->hold(copy);
                openLocalCopy(copy, store, [cache, copy, giveBack](bool accepted) {
                    // The hold goes before the claim: a claim given back while the copy is still
                    // held would leave the stage in place for good.
                    if (!accepted) cache->releaseHold(copy);
                    giveBack();
                });
            });
    });
}

}  // namespace ArchiveOpening

}  // namespace zorvik::commands
