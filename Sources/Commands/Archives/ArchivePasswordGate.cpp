#include "Commands/Archives/ArchivePasswordGate.h"

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Library/ArchivePassReader.h"
#include "ArchiveFS/Passphrases/ArchivePassphrase.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "Commands/Archives/ArchivePasswordPrompting.h"
#include "Commands/CommandServices.h"
#include "Commands/Jobs/RunnerTasks.h"
#include "Commands/Localization.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

namespace zorvik::commands::ArchivePasswordGate {

using archivefs::ArchiveEntryKind;
using archivefs::ArchiveIndexEntry;
using archivefs::ArchivePassphraseRef;
using archivefs::ArchivePassReader;
using filekitcore::ArchiveID;
using filekitcore::TaskContext;
namespace Check = archivefs::ArchivePassphraseCheck;

namespace {

using runner_detail::offMain;

std::string outcomeText(const Check::Outcome& outcome, const std::string& name) {
    switch (outcome.kind) {
        case Check::Outcome::Kind::notSupported: return ArchivePasswordText::encryptionNotSupported(name);
        case Check::Outcome::Kind::changed: return ArchivePasswordText::changed(name);
        default: return ArchivePasswordText::unreadable(name);
    }
}

class Unlock : public std::enable_shared_from_this<Unlock> {
public:
    RunnerEnvironment env;
    ArchiveID archive;
    std::vector<ArchiveIndexEntry> entries;
    ArchivePasswordPurpose purpose = ArchivePasswordPurpose::extract;
    std::function<void(bool)> done;
    std::stop_token stop;

    void start(RunnerWorkspace& store) {
        auto& services = store.services();
        book_ = services.archives;
        if (book_) {
            if (auto origin = book_->origin(archive)) {
                origin_ = origin;
                name_ = origin->lastComponent().value_or("");
            }
            if (auto registry = book_->registry()) registry_ = registry->archiveRegistry();
        }
        const bool hasLinks = std::ranges::any_of(entries, [](const auto& e) { return e.kind == ArchiveEntryKind::hardlink; });
        if (!hasLinks || !registry_) return replaceLinks(store, nullptr);
        offMain(
            env, TaskContext::current(),
            [registry = registry_, id = archive] {
                auto index = registry->index(id, archivefs::ArchiveIndexBuilder::PartialPolicy::standard());
                return index ? *index : archivefs::ArchiveIndexRef();
            },
            [self = shared_from_this()](RunnerWorkspace& s, archivefs::ArchiveIndexRef index) {
                self->replaceLinks(s, index);
            });
    }

private:
    std::shared_ptr<ArchiveBook> book_;
    std::shared_ptr<archivefs::ArchiveRegistry> registry_;
    std::optional<filekitcore::FSPath> origin_;
    std::string name_;
    std::vector<ArchiveIndexEntry> encrypted_;
    std::optional<archivefs::ArchiveInfo> info_;
    ArchivePassReader::Stamp stamp_;
    std::vector<ArchiveIndexEntry> missing_;
    bool askedUser_ = false;

    void post(RunnerWorkspace& store, const std::string& text) {
        store.post(TransientStatus{text, true, TransientStatus::defaultDuration});
    }
    void fail(RunnerWorkspace& store, const std::string& text) {
        post(store, text);
        done(false);
    }

    void replaceLinks(RunnerWorkspace& store, const archivefs::ArchiveIndexRef& index) {
        std::vector<ArchiveIndexEntry> replaced;
        for (const auto& e : entries) {
            if (e.kind != ArchiveEntryKind::hardlink) {
                replaced.push_back(e);
            } else if (index) {
                if (const auto* content = index->linkContent(e)) replaced.push_back(*content);
            }
        }
        std::set<std::int64_t> seen;
        for (auto& e : replaced) {
            if (e.kind != ArchiveEntryKind::file || !e.isEncrypted || !e.streamPosition) continue;
            if (!seen.insert(*e.streamPosition).second) continue;
            encrypted_.push_back(std::move(e));
        }
        std::ranges::stable_sort(encrypted_, {}, [](const ArchiveIndexEntry& e) { return *e.streamPosition; });
        if (encrypted_.empty()) return done(true);
        if (registry_) info_ = registry_->info(archive);
        if (!info_) return fail(store, ArchivePasswordText::unreadable(name_));
        if (info_->format == archivefs::ArchiveFormat::sevenZip) return refuseSevenZip(store);
        stamp_ = ArchivePassReader::Stamp{info_->sizeAtOpen, info_->mtimeAtOpen, std::nullopt};
        scan(store);
    }

    // Runs a probe on a worker; stops with the call's stop token or `extra`.
    void probe(std::vector<ArchiveIndexEntry> targets, ArchivePassphraseRef passphrase, bool readWhole,
               std::stop_token extra, std::function<void(RunnerWorkspace&, Check::Outcome)> then) {
        std::vector<Check::Target> list;
        for (const auto& e : targets) list.push_back({e.streamPosition.value_or(0), e.rawPath, e.declaredSize});
        auto context = TaskContext::current().child();
        auto stopOnCall = std::make_shared<std::stop_callback<std::function<void()>>>(
            stop, std::function<void()>([context] { context.requestStop(); }));
        auto stopOnPrompt = std::make_shared<std::stop_callback<std::function<void()>>>(
            extra, std::function<void()>([context] { context.requestStop(); }));
        offMain(
            env, context,
            [file = info_->localFile, format = info_->format, stamp = stamp_, list = std::move(list),
             passphrase = std::move(passphrase), readWhole] {
                return Check::probe(file, format, stamp, list, passphrase, readWhole);
            },
            [then = std::move(then), stopOnCall, stopOnPrompt](RunnerWorkspace& s, Check::Outcome outcome) {
                then(s, std::move(outcome));
            });
    }

    void scan(RunnerWorkspace& store) {
        auto& passphrases = registry_->passphrases();
        missing_.clear();
        for (const auto& e : encrypted_)
            if (!passphrases.assignment(*e.streamPosition, archive)) missing_.push_back(e);
        tryProven(store, passphrases.all(archive), 0);
    }

    void tryProven(RunnerWorkspace& store, std::vector<ArchivePassphraseRef> proven, std::size_t next) {
        auto& passphrases = registry_->passphrases();
        while (next < proven.size() && !missing_.empty()) {
            const auto passphrase = proven[next++];
            std::vector<ArchiveIndexEntry> candidates;
            for (const auto& e : missing_)
                if (!passphrases.isExcluded(passphrase, *e.streamPosition, archive)) candidates.push_back(e);
            if (candidates.empty()) continue;
            probe(candidates, passphrase, false, {},
                  [self = shared_from_this(), candidates, passphrase, proven = std::move(proven), next](
                      RunnerWorkspace& s, Check::Outcome outcome) mutable {
                      self->proven(s, std::move(candidates), std::move(passphrase), std::move(outcome),
                                   std::move(proven), next);
                  });
            return;
        }
        afterProven(store);
    }

    void proven(RunnerWorkspace& store, std::vector<ArchiveIndexEntry> candidates, ArchivePassphraseRef passphrase,
                Check::Outcome outcome, std::vector<ArchivePassphraseRef> proven, std::size_t next) {
        if (stop.stop_requested()) return done(false);
        if (outcome.kind != Check::Outcome::Kind::results) return fail(store, outcomeText(outcome, name_));
        auto& passphrases = registry_->passphrases();
        for (std::size_t i = 0; i < candidates.size() && i < outcome.results.size(); ++i) {
            const auto position = *candidates[i].streamPosition;
            if (outcome.results[i].kind == Check::EntryResult::Kind::wrong) {
                passphrases.exclude(passphrase, position, archive);
            } else {
                passphrases.assign(passphrase, position, archive, outcome.results[i].verified);
                std::erase_if(missing_, [&](const ArchiveIndexEntry& e) { return *e.streamPosition == position; });
            }
        }
        tryProven(store, std::move(proven), next);
    }

    void afterProven(RunnerWorkspace& store) {
        if (missing_.empty()) {
            if (askedUser_) return checkServer(store);
            return done(true);
        }
        auto prompter = store.services().archivePasswordPrompter.lock();
        if (!prompter) return fail(store, ArchivePasswordText::needsPassword(name_));
        std::vector<const ArchiveIndexEntry*> withData;
        for (const auto& e : missing_)
            if (!e.declaredSize || *e.declaredSize > 0) withData.push_back(&e);
        if (withData.empty())
            for (const auto& e : missing_) withData.push_back(&e);
        const ArchiveIndexEntry* chosen = withData.front();
        for (const auto* e : withData) {
            const bool smaller = e->declaredSize && (!chosen->declaredSize || *e->declaredSize < *chosen->declaredSize);
            if (smaller) chosen = e;
        }
        const bool another = !registry_->passphrases().all(archive).empty();
        auto attempt = std::make_shared<Attempt>();
        auto request = ArchivePasswordText::request(name_, chosen->name, another);
        auto checked = *chosen;
        auto check = [weakSelf = weak_from_this(), checked, attempt](std::string_view typed, std::stop_token promptStop,
                                                                     std::function<void(ArchivePasswordCheck)> answer) {
            auto self = weakSelf.lock();
            if (!self) return answer(ArchivePasswordCheck::wrong);
            auto passphrase = archivefs::ArchivePassphrase::make(typed);
            self->probe({checked}, passphrase, true, promptStop,
                        [attempt, passphrase, promptStop, answer = std::move(answer)](RunnerWorkspace&,
                                                                                      Check::Outcome outcome) {
                            if (promptStop.stop_requested()) return answer(ArchivePasswordCheck::wrong);
                            if (outcome.kind != Check::Outcome::Kind::results) {
                                attempt->stopped = outcome;
                                return answer(ArchivePasswordCheck::stop);
                            }
                            if (outcome.results.size() == 1 && outcome.results[0] == Check::EntryResult::opens(true)) {
                                attempt->accepted = passphrase;
                                return answer(ArchivePasswordCheck::right);
                            }
                            answer(ArchivePasswordCheck::wrong);
                        });
        };
        prompter->askPassword(request, std::move(check),
                              runner_detail::whileAlive<bool>(env, [self = shared_from_this(), attempt, checked](
                                                                       RunnerWorkspace& s, bool ok) {
                                  self->prompted(s, ok, *attempt, checked);
                              }));
    }

    struct Attempt {
        ArchivePassphraseRef accepted;
        std::optional<Check::Outcome> stopped;
    };

    void prompted(RunnerWorkspace& store, bool ok, Attempt& attempt, const ArchiveIndexEntry& chosen) {
        if (attempt.stopped) return fail(store, outcomeText(*attempt.stopped, name_));
        if (!ok || !attempt.accepted) return done(false);
        auto passphrase = std::exchange(attempt.accepted, nullptr);
        const bool allEmpty = std::ranges::all_of(missing_, [](const auto& e) { return e.declaredSize == 0; });
        bool recorded = false;
        if (allEmpty) {
            std::vector<std::int64_t> positions;
            for (const auto& e : missing_) positions.push_back(*e.streamPosition);
            recorded = registry_->assignUnprovenPassphrase(passphrase, archive, positions);
        } else {
            recorded = registry_->rememberPassphrase(passphrase, archive, *chosen.streamPosition);
        }
        if (!recorded) return done(false);
        askedUser_ = true;
        scan(store);
    }

    void checkServer(RunnerWorkspace&) {
        book_->verifyServerFile(archive, runner_detail::whileAlive<std::optional<ArchiveServerCheckError>>(
                                             env, [self = shared_from_this()](RunnerWorkspace& s,
                                                                              std::optional<ArchiveServerCheckError> e) {
                                                 if (!e) return self->done(true);
                                                 self->fail(s, serverCheckText(*e, self->name_));
                                             }));
    }

    void refuseSevenZip(RunnerWorkspace& store) {
        post(store, ArchivePasswordText::sevenZipNotSupported(name_));
        std::vector<std::string> names;
        for (const auto& e : encrypted_) {
            std::string joined;
            for (const auto& c : e.path) joined += (joined.empty() ? "" : "/") + c;
            names.push_back(std::move(joined));
        }
        ConfirmRequest request;
        request.title = localized("Verschlüsselter 7z-Inhalt");
        request.message = ArchivePasswordText::sevenZipNotSupported(name_) + " " +
                          ArchivePasswordText::encryptedFiles(names, purpose, 20) + " " +
                          localized("Dafür ein Programm wie 7-Zip verwenden.");
        request.proceedTitle = localized("Mit Standard-App öffnen");
        auto presenter = store.services().presenter;
        if (!presenter) return done(false);
        presenter->confirm(request, runner_detail::whileAlive<bool>(env, [self = shared_from_this()](
                                                                             RunnerWorkspace& s, bool go) {
                               if (go && self->origin_) self->openWhole(s, *self->origin_);
                               self->done(false);
                           }));
    }

    void openWhole(RunnerWorkspace& store, const filekitcore::FSPath& origin) {
        auto& services = store.services();
        if (origin.isServer() || origin.isArchive()) {
            if (!services.archiveFileOpening) return;
            if (origin.isServer()) return services.archiveFileOpening->openServerCopy(origin);
            return services.archiveFileOpening->openInDefaultApp(origin);
        }
        if (services.opener) services.opener->open(origin, [](bool) {});
    }
};

}  // namespace

std::string serverCheckText(const ArchiveServerCheckError& error, const std::string& name) {
    switch (error.kind) {
        case ArchiveServerCheckError::Kind::unreachable: return ArchiveStageText::unreachable(name, error.errnoValue);
        case ArchiveServerCheckError::Kind::outerChanged: return ArchivePasswordText::changed(error.name);
        case ArchiveServerCheckError::Kind::changed: break;
    }
    return localized("Archiv auf dem Server geändert");
}

void unlock(const RunnerEnvironment& env, const ArchiveID& archive, std::vector<ArchiveIndexEntry> entries,
            ArchivePasswordPurpose purpose, std::function<void(bool)> done, std::stop_token stop) {
    auto store = env.store.lock();
    if (!store) return;
    auto call = std::make_shared<Unlock>();
    call->env = env;
    call->archive = archive;
    call->entries = std::move(entries);
    call->purpose = purpose;
    call->done = std::move(done);
    call->stop = std::move(stop);
    call->start(*store);
}

}  // namespace zorvik::commands::ArchivePasswordGate
