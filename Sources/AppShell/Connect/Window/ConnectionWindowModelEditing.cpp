// Saving profiles, the form's path-map and places tables, and the share list and question.

#include "AppShell/Connect/Servers/ServerCatalog.h"
#include "AppShell/Connect/Window/ConnectionWindowModel.h"
#include "AppShell/Connect/Window/FormText.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Remote/NetShareLimits.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "NetShares/ShareListing.h"

#include <algorithm>
#include <chrono>

namespace zorvik::appshell {

using filekitcore::Uuid;
using remotefs::ServerKind;
using remotefs::ServerPlace;
using Row = ConnectionWindowModel::Row;

namespace window_editing_detail {

constexpr auto kHintBudget = std::chrono::seconds(5);

std::vector<PlaceDraft> placeDraftsOf(const std::vector<ServerPlace>& places) {
    std::vector<PlaceDraft> drafts;
    drafts.reserve(places.size());
    for (const auto& place : places) drafts.emplace_back(place);
    return drafts;
}

// The one serial thread on which the share-list offer is decided: it reads the mount table and
// may wait for name resolution.
filekitcore::WorkerPool& shareOfferQueue() {
    static auto* pool = &filekitcore::WorkerPool::lifelong("zorvik.shareoff", 1);
    return *pool;
}

// Share listings wait for a child process of up to ten seconds; they get threads of their own.
filekitcore::WorkerPool& shareListQueue() {
    static auto* pool = &filekitcore::WorkerPool::lifelong("zorvik.sharelist", 2);
    return *pool;
}

}  // namespace window_editing_detail

// While it lives a profile action runs; its end clears the flag and reports to the caller.
struct ConnectionWindowModel::ActionScope {
    ConnectionWindowModel* model;
    std::weak_ptr<int> life;
    std::function<void()> done;
    ~ActionScope() {
        if (life.expired()) return;
        model->assign(model->profileActionRunning_, false, Property::profileActionRunning);
        if (done) done();
    }
};

std::shared_ptr<ConnectionWindowModel::ActionScope> ConnectionWindowModel::beginAction(std::function<void()> done) {
    if (profileActionRunning_) return nullptr;
    assign(profileActionRunning_, true, Property::profileActionRunning);
    return std::shared_ptr<ActionScope>(new ActionScope{this, life_, std::move(done)});
}

// MARK: saving

void ConnectionWindowModel::save(std::function<void()> done) {
    auto scope = beginAction(done);
    if (!scope) {
        if (done) done();
        return;
    }
    setMessage(std::nullopt);
    if (kind_ == ServerKind::smb) return saveSMB(std::move(scope));

    auto validated = draft_.validated();
    if (!validated) return show(validated.error());
    auto places = PlaceDraft::validated(draft_.places, ServerKind::sftp);
    if (!places) return show(places.error());

    auto profile = *validated;
    const auto* stored = sftpProfile(profile.id);
    profile.keychainAccount = stored ? stored->keychainAccount : std::nullopt;
    if (stored && draft_.savesPassword == baseline_.savesPassword) profile.savesPassword = stored->savesPassword;

    std::weak_ptr<int> life = life_;
    auto baselinePlaces = baseline_.places;
    connections_.saveProfile(profile, [this, life, scope, profile, edited = std::move(*places),
                                       baselinePlaces = std::move(baselinePlaces)](std::expected<void, filekitcore::AnyError> result) {
        if (life.expired()) return;
        if (!result) {
            setMessage(userText(result.error(), Action::saving));
            return;
        }
        const auto* stored = sftpProfile(profile.id);
        const remotefs::ConnectionProfile saved = stored ? *stored : profile;
        const auto& store = catalog_->placeStore();
        auto merged = mergingOutsidePlaces(edited, store.places(saved.id), baselinePlaces);
        bool placesStored = store.setPlaces(merged, saved.id);
        catalog_->bumpPlacesRevision();

        ConnectionDraft draft(saved);
        draft.places = window_editing_detail::placeDraftsOf(merged);
        setDraft(draft);
        setSelectedPathMapRow(std::nullopt);
        baseline_ = draft;
        auto row = Row::profile(saved.id);
        setSelection(row);
        resolved_.erase(row);
        resolveEffectiveLine();

        if (!placesStored) {
            baseline_.places = window_editing_detail::placeDraftsOf(store.places(saved.id));
            setMessage(FormText::localized("Der Ort ließ sich nicht sichern."));
            return;
        }
        // Whether the key file exists is asked away from the main thread: a home folder on a hung
        // network mount must not freeze the window.
        auto hint = [this, life, scope, saved, row](bool keyMissing) {
            if (life.expired()) return;
            if (keyMissing) setMessage(FormText::localized("Die Schlüsseldatei gibt es nicht. Gesichert wird trotzdem."));
            missingFolderHint(saved, [this, life, scope, row](std::optional<std::string> text) {
                if (life.expired() || !text || selection_ != row) return;
                if (message_) {
                    setMessage(*message_ + " " + *text);
                } else {
                    setMessage(*text + " " + FormText::localized("Gesichert wird trotzdem."));
                }
            });
        };
        if (!saved.identityFile || !fileExists_) return hint(false);
        filekitcore::WorkerPool::general().submit([exists = fileExists_, path = expandingTilde(*saved.identityFile, identityHome_),
                                                   outbox = outbox_, hint]() mutable {
            bool found = exists(path);
            outbox->post([hint = std::move(hint), found] { hint(!found); });
        });
    });
}

void ConnectionWindowModel::saveSMB(std::shared_ptr<ActionScope> scope) {
    auto validated = smbDraft_.validated();
    if (!validated) return show(validated.error());
    auto profile = validated->profile;
    auto stored = catalog_->smbProfile(profile.id);
    profile.keychainAccount = stored ? stored->keychainAccount : std::nullopt;
    bool givesUp = smbBaseline_.savesPassword && !smbDraft_.savesPassword;
    if (stored && smbDraft_.savesPassword == smbBaseline_.savesPassword) profile.savesPassword = stored->savesPassword;

    if (profile.keychainAccount) {
        const auto& account = *profile.keychainAccount;
        int port = profile.port.value_or(filekitcore::NetShareLimits::standard().defaultSMBPort);
        bool stays = !givesUp && filekitcore::unicode::lowercased(account.server) == filekitcore::unicode::lowercased(profile.host) &&
                     account.user == profile.user && account.port == port;
        if (!stays) {
            auto withoutAccount = profile;
            withoutAccount.keychainAccount.reset();
            withoutAccount.savesPassword = false;
            if (const auto& passwords = catalog_->passwords()) {
                std::weak_ptr<int> life = life_;
                passwords->remove(account, remotefs::PasswordOwner::profile(profile.id),
                                  [this, life, scope, withoutAccount, places = validated->places,
                                   baseline = smbBaseline_](remotefs::KeychainResult<remotefs::RemoveOutcome> outcome) mutable {
                                      if (life.expired()) return;
                                      if (!outcome) {
                                          setMessage(userText(filekitcore::AnyError(), Action::saving));
                                          return;
                                      }
                                      finishSMB(scope, std::move(withoutAccount), std::move(places), std::move(baseline));
                                  });
                return;
            }
            profile = std::move(withoutAccount);
        }
    }
    finishSMB(std::move(scope), std::move(profile), std::move(validated->places), smbBaseline_);
}

void ConnectionWindowModel::finishSMB(std::shared_ptr<ActionScope>, remotefs::SMBProfile profile,
                                      std::vector<ServerPlace> places, SMBDraft baseline) {
    auto merged = mergingOutsidePlaces(places, catalog_->placeStore().places(profile.id), baseline.places);
    bool placesStored = catalog_->saveSMB(profile, merged);
    SMBDraft draft(profile, merged);
    setSMBDraft(draft);
    smbBaseline_ = placesStored ? draft : SMBDraft(profile, catalog_->placeStore().places(profile.id));
    resolveTask_.cancel();
    ++resolveSerial_;
    setSelection(Row::smbProfile(profile.id));
    assign(effectiveLine_, std::optional<std::string>(smbEffectiveLine(profile)), Property::effectiveLine);
    if (!placesStored) setMessage(FormText::localized("Der Ort ließ sich nicht sichern."));
}

void ConnectionWindowModel::missingFolderHint(const remotefs::ConnectionProfile& profile,
                                              std::function<void(std::optional<std::string>)> done) {
    if (profile.pathMap.empty()) return done(std::nullopt);
    // Row by row the Zorvik column, then the server column through the shell's mapping of an open
    // server tab; without a mapping the server column is not checked.
    struct Check {
        std::string path;     // what is asked over the connection
        std::string typed;    // the cell's text, as the hint names it
        bool isShellColumn = false;
    };
    struct Run {
        std::vector<Check> checks;
        std::size_t next = 0;
        std::vector<Check> missing;
        filekitcore::ClockInstant start;
        Uuid profile;
        std::function<void(std::optional<std::string>)> done;
    };
    auto run = std::make_shared<Run>();
    run->start = clock_->now();
    const auto mapping = shellHomeMapping ? shellHomeMapping(profile.id) : std::nullopt;
    for (const auto& entry : profile.pathMap) {
        run->checks.push_back({entry.zorvik, entry.zorvik, false});
        if (!mapping) continue;
        if (auto translated = mapping->sftpPath(entry.server)) run->checks.push_back({*translated, entry.server, true});
    }
    run->profile = profile.id;
    run->done = std::move(done);
    std::weak_ptr<int> life = life_;
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, life, run, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        auto finish = [run] {
            if (run->missing.empty()) return run->done(std::nullopt);
            const auto& first = run->missing.front();
            std::string text =
                first.isShellColumn
                    ? FormText::localized("Ordner auf dem Server: Über die bestehende Verbindung nicht zu finden: „%@“",
                                          {first.typed})
                    : FormText::localized("Ordner in Zorvik: Über die bestehende Verbindung nicht zu finden: „%@“",
                                          {first.typed});
            auto more = run->missing.size() - 1;
            if (more == 1) {
                text += " " + FormText::localized("und 1 weiterer Ordner");
            } else if (more > 1) {
                text += " " + FormText::localized("und %@ weitere Ordner", {std::to_string(more)});
            }
            run->done(text + ".");
        };
        if (run->next >= run->checks.size() || clock_->now() - run->start > window_editing_detail::kHintBudget) return finish();
        const Check check = run->checks[run->next++];
        auto self = weakStep.lock();
        connections_.checkServerFolder(check.path, run->profile, [life, run, check, self](filekitcore::ServerFolderCheck answer) {
            if (life.expired()) return;
            if (answer == filekitcore::ServerFolderCheck::missing) run->missing.push_back(check);
            (*self)();
        });
    };
    (*step)();
}

void ConnectionWindowModel::show(const PlaceIssue& issue) {
    setMessage(issue.message());
    setFocusedArea(Area::form);
    requestFocus(Area::form, Field::placeCell(issue.row, issue.column));
}

void ConnectionWindowModel::newProfile() {
    if (profileActionRunning_) return;
    if (isDirty()) {
        setQuestion(Question{Uuid::random(), Question::Unsaved{Pending{Pending::NewProfile{}}}});
        return;
    }
    apply(std::nullopt);
    setFocusedArea(Area::form);
    requestFocus(Area::form, Field::of(Field::Kind::host));
}

void ConnectionWindowModel::addPathMapRow() {
    if (selection_ && selection_->as<Row::SSHAlias>()) return;
    auto draft = draft_;
    draft.pathMap.push_back(ConnectionDraft::PathMapRow{Uuid::random(), "", ""});
    auto id = draft.pathMap.back().id;
    auto index = draft.pathMap.size() - 1;
    setDraft(std::move(draft));
    setSelectedPathMapRow(id);
    setFocusedArea(Area::form);
    requestFocus(Area::form, Field::pathMapCell(index, filekitcore::ServerPathMapRules::Side::zorvik));
}

void ConnectionWindowModel::removeSelectedPathMapRow() {
    if ((selection_ && selection_->as<Row::SSHAlias>()) || !selectedPathMapRow_) return;
    auto draft = draft_;
    auto it = std::ranges::find_if(draft.pathMap, [&](const auto& row) { return row.id == *selectedPathMapRow_; });
    if (it == draft.pathMap.end()) return;
    draft.pathMap.erase(it);
    setDraft(std::move(draft));
    setSelectedPathMapRow(std::nullopt);
}

// MARK: places

const std::vector<PlaceDraft>& ConnectionWindowModel::placeDrafts() const {
    return kind_ == ServerKind::smb ? smbDraft_.places : draft_.places;
}

void ConnectionWindowModel::setPlaceDrafts(std::vector<PlaceDraft> places) {
    if (kind_ == ServerKind::smb) {
        auto draft = smbDraft_;
        draft.places = std::move(places);
        setSMBDraft(std::move(draft));
    } else {
        auto draft = draft_;
        draft.places = std::move(places);
        setDraft(std::move(draft));
    }
}

void ConnectionWindowModel::addPlace() {
    if (selection_ && selection_->as<Row::SSHAlias>()) return;
    auto places = placeDrafts();
    places.push_back(PlaceDraft(Uuid::random(), "", "", kind_ == ServerKind::smb ? "" : "/"));
    auto index = places.size() - 1;
    setPlaceDrafts(std::move(places));
    setFocusedArea(Area::form);
    requestFocus(Area::form, Field::placeCell(index, PlaceDraft::Column::name));
}

void ConnectionWindowModel::removePlace(const Uuid& place) {
    if (selection_ && selection_->as<Row::SSHAlias>()) return;
    const Uuid id = place;  // the caller's id may live in the drafts replaced below
    auto places = placeDrafts();
    std::erase_if(places, [&](const PlaceDraft& p) { return p.id == id; });
    setPlaceDrafts(std::move(places));
    if (selectedPlaceID_ == id) setSelectedPlaceID(std::nullopt);
}

void ConnectionWindowModel::moveSelectedPlace(int offset) {
    if (!selectedPlaceID_) return;
    const auto& places = placeDrafts();
    auto it = std::ranges::find_if(places, [&](const PlaceDraft& p) { return p.id == *selectedPlaceID_; });
    if (it == places.end()) return;
    auto position = static_cast<long>(it - places.begin());
    auto target = position + offset;
    if (target < 0 || target >= static_cast<long>(places.size())) return;
    movePlaces({static_cast<std::size_t>(position)}, static_cast<std::size_t>(offset <= 0 ? target : target + 1));
}

void ConnectionWindowModel::movePlaces(const std::vector<std::size_t>& from, std::size_t to) {
    if (selection_ && selection_->as<Row::SSHAlias>()) return;
    auto places = placeDrafts();
    auto sources = from;
    std::ranges::sort(sources);
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    if (std::ranges::any_of(sources, [&](std::size_t i) { return i >= places.size(); }) || to > places.size()) return;
    std::vector<PlaceDraft> taken;
    std::size_t before = 0;
    for (auto i : sources) {
        taken.push_back(places[i]);
        if (i < to) ++before;
    }
    for (auto i = sources.rbegin(); i != sources.rend(); ++i) places.erase(places.begin() + static_cast<long>(*i));
    places.insert(places.begin() + static_cast<long>(to - before), taken.begin(), taken.end());
    setPlaceDrafts(std::move(places));
}

std::vector<ServerPlace> ConnectionWindowModel::mergingOutsidePlaces(const std::vector<ServerPlace>& edited,
                                                                     const std::vector<ServerPlace>& current,
                                                                     const std::vector<PlaceDraft>& baseline) {
    std::vector<ServerPlace> result = edited;
    auto known = [&](const Uuid& id) {
        return std::ranges::any_of(baseline, [&](const PlaceDraft& d) { return d.id == id; }) ||
               std::ranges::any_of(edited, [&](const ServerPlace& p) { return p.id() == id; });
    };
    for (const auto& place : current) {
        if (!known(place.id())) result.push_back(place);
    }
    return result;
}

// MARK: share list and share question

std::pair<std::string, std::string> ConnectionWindowModel::shareTarget() const {
    if (shareAsk_) return {shareAsk_->profile.host, shareAsk_->profile.user};
    return {FormText::trimmed(smbDraft_.host), FormText::trimmed(smbDraft_.user)};
}

void ConnectionWindowModel::refreshShareListOffer(std::function<void()> done) {
    auto target = shareTarget();
    auto mounts = catalog_->mounts();
    auto resolver = catalog_->resolver();
    std::weak_ptr<int> life = life_;
    window_editing_detail::shareOfferQueue().submit([this, life, target, mounts, resolver, outbox = outbox_, done = std::move(done)]() mutable {
        bool offered = netshares::ShareListOffer::isOffered(mounts ? mounts() : std::vector<netshares::MountedShare>{},
                                                            target.first, target.second, resolver);
        outbox->post([this, life, target, offered, done = std::move(done)] {
            if (!life.expired() && shareTarget() == target) {
                assign(shareListOffered_, offered, Property::shareListOffered);
                if (!offered) assign(shareChoices_, {}, Property::shareChoices);
            }
            if (done) done();
        });
    });
}

void ConnectionWindowModel::listShares(std::function<void()> done) {
    auto target = shareTarget();
    if (!shareListOffered_ || isListingShares_) {
        if (done) done();
        return;
    }
    assign(isListingShares_, true, Property::isListingShares);
    std::weak_ptr<int> life = life_;
    auto catalog = catalog_;
    window_editing_detail::shareListQueue().submit([this, life, target, catalog, outbox = outbox_, done = std::move(done)]() mutable {
        auto shares = catalog->shareLister().listing(target.first, target.second);
        outbox->post([this, life, target, shares = std::move(shares), done = std::move(done)] {
            if (!life.expired()) {
                if (shareTarget() == target) {
                    if (shares) {
                        assign(shareChoices_, *shares, Property::shareChoices);
                        if (shares->empty()) setMessage(FormText::localized("Der Server zeigt keine Freigaben für dieses Konto."));
                    } else {
                        assign(shareChoices_, {}, Property::shareChoices);
                        if (shares.error() == netshares::ShareListFailure::blankPasswordTooLong)
                            setMessage(FormText::localized(
                                "Die Freigaben ließen sich nicht lesen: Ein gespeichertes Passwort, das mit einem "
                                "Leerzeichen oder Tabulator beginnt, darf dafür höchstens 128 Bytes lang sein. "
                                "Tippen Sie den Namen der Freigabe."));
                        else
                            setMessage(FormText::localized("Die Freigaben ließen sich nicht lesen. Tippen Sie den Namen der Freigabe."));
                    }
                }
                assign(isListingShares_, false, Property::isListingShares);
            }
            if (done) done();
        });
    });
}

void ConnectionWindowModel::chooseShare(const std::string& share, const std::optional<Uuid>& place) {
    if (shareAsk_) {
        auto ask = *shareAsk_;
        ask.share = share;
        setShareAsk(std::move(ask));
        return;
    }
    auto draft = smbDraft_;
    if (place) {
        auto it = std::ranges::find_if(draft.places, [&](const PlaceDraft& p) { return p.id == *place; });
        if (it != draft.places.end()) {
            it->share = share;
            setSMBDraft(std::move(draft));
            return;
        }
    }
    draft.places.push_back(PlaceDraft(Uuid::random(), share, share, ""));
    setSMBDraft(std::move(draft));
}

void ConnectionWindowModel::cancelShareAsk() {
    setShareAsk(std::nullopt);
    assign(shareChoices_, std::vector<std::string>{}, Property::shareChoices);
}

void ConnectionWindowModel::confirmShareAsk() {
    if (!shareAsk_ || didConnect_) return;
    auto ask = *shareAsk_;
    if (FormText::trimmed(ask.share).empty()) {
        setMessage(FormText::localized("Orte: Ein SMB-Ort braucht eine Freigabe."));
        return;
    }
    auto validated = PlaceDraft::validated({PlaceDraft(Uuid::random(), ask.share, ask.share, ask.folder)}, ServerKind::smb);
    if (!validated) {
        setMessage(validated.error().message());
        return;
    }
    auto place = validated->front();
    if (ask.savesAsPlace && ask.canSaveAsPlace) {
        const auto& store = catalog_->placeStore();
        auto places = store.places(ask.profile.id);
        places.push_back(place);
        bool stored = store.setPlaces(places, ask.profile.id);
        catalog_->bumpPlacesRevision();
        if (!stored) {
            setMessage(FormText::localized("Der Ort ließ sich nicht sichern."));
            return;
        }
        if (kind_ == ServerKind::smb && smbDraft_.id == ask.profile.id) {
            auto draft = smbDraft_;
            draft.places.emplace_back(place);
            smbBaseline_.places.emplace_back(place);
            setSMBDraft(std::move(draft));
        }
    }
    setShareAsk(std::nullopt);
    didConnect_ = true;
    if (onConnectServer) {
        onConnectServer(ServerConnectIntent{
            ServerConnectIntent::SMB{ask.profile, place},
            filekitcore::RemoteLabel{ask.profile.user, ask.profile.host,
                                     ask.profile.port.value_or(filekitcore::NetShareLimits::standard().defaultSMBPort)},
            ask.row, side_, ask.inNewTab});
    }
    closeWindow();
}

}  // namespace zorvik::appshell
