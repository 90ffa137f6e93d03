#include "AppShell/Connect/Window/ConnectionWindowModel.h"

#include "AppShell/Connect/Servers/ServerCatalog.h"
#include "AppShell/Connect/Window/FormText.h"
#include "AppShell/Sheets/ConfirmSheetModel.h"
#include "Commands/NameCollation.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Remote/NetShareLimits.h"
#include "FileKitCore/Text/NamePattern.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <algorithm>
#include <mutex>

namespace zorvik::appshell {

using filekitcore::RemoteLabel;
using filekitcore::Uuid;
using remotefs::ConnectRequest;
using remotefs::QuickConnectAddress;
using remotefs::RecentServerAddress;
using remotefs::ServerKind;
using remotefs::ServerPlace;
using Row = ConnectionWindowModel::Row;

namespace window_model_detail {

constexpr int kSFTPPort = 22;

int smbPort() { return filekitcore::NetShareLimits::standard().defaultSMBPort; }

bool sameHost(std::string_view a, std::string_view b) {
    return filekitcore::unicode::caseFolded(a) == filekitcore::unicode::caseFolded(b);
}

}  // namespace window_model_detail

std::size_t ConnectionWindowModel::RowHash::operator()(const Row& row) const noexcept {
    std::size_t seed = row.value.index();
    struct Visitor {
        std::size_t& seed;
        void operator()(const Row::Profile& p) const { filekitcore::hashCombine(seed, std::hash<Uuid>{}(p.id)); }
        void operator()(const Row::SSHAlias& a) const { filekitcore::hashCombine(seed, std::hash<std::string>{}(a.alias)); }
        void operator()(const Row::SMBProfile& p) const { filekitcore::hashCombine(seed, std::hash<Uuid>{}(p.id)); }
        void operator()(const Row::Place& p) const {
            filekitcore::hashCombine(seed, std::hash<Uuid>{}(p.profile));
            filekitcore::hashCombine(seed, std::hash<Uuid>{}(p.place));
        }
        void operator()(const Row::Recent& r) const {
            filekitcore::hashCombine(seed, std::hash<RecentServerAddress>{}(r.address));
        }
        void operator()(const Row::Browsed& b) const {
            filekitcore::hashCombine(seed, std::hash<std::string>{}(b.service.name));
            filekitcore::hashCombine(seed, std::hash<std::string>{}(b.service.type));
            filekitcore::hashCombine(seed, std::hash<std::string>{}(b.service.domain));
        }
    };
    std::visit(Visitor{seed}, row.value);
    return seed;
}

// Folded texts and sort keys, computed once per text until the next load(); the places of each
// profile, read once per revision of the catalog's places.
struct ConnectionWindowModel::FoldCache {
    std::unordered_map<std::string, std::string> folded;
    std::unordered_map<std::string, std::string> sortKeys;
    std::unordered_map<Uuid, std::vector<ServerPlace>> places;
    std::uint64_t placesRevision = 0;
    bool placesValid = false;

    const std::string& fold(const std::string& text) {
        auto it = folded.find(text);
        if (it == folded.end()) it = folded.emplace(text, filekitcore::NamePattern::fold(text)).first;
        return it->second;
    }
    const std::string& sortKey(const std::string& text) {
        auto it = sortKeys.find(text);
        if (it == sortKeys.end()) it = sortKeys.emplace(text, commands::NameCollation::sortKey(text)).first;
        return it->second;
    }
    void clear() {
        folded.clear();
        sortKeys.clear();
        places.clear();
        placesValid = false;
    }
};

void ConnectionWindowModel::Outbox::post(std::function<void()> fn) {
    std::lock_guard lock(mutex);
    if (queue) queue->post(std::move(fn));
}

void ConnectionWindowModel::Outbox::close() {
    std::lock_guard lock(mutex);
    queue = nullptr;
}

struct ConnectionWindowModel::Entry {
    Row row;
    Uuid id;
    std::string name;
    std::vector<std::string> texts;
};

ConnectionWindowModel::ConnectionWindowModel(remotefs::ConnectionControlling& connections, std::string identityHome,
                                             std::function<bool(const std::string&)> fileExists,
                                             filekitcore::MainQueue& mainQueue, std::shared_ptr<ServerCatalog> catalog)
    : connections_(connections),
      mainQueue_(mainQueue),
      catalog_(catalog ? std::move(catalog) : ServerCatalog::detached(mainQueue)),
      identityHome_(std::move(identityHome)),
      fileExists_(std::move(fileExists)),
      clock_(&filekitcore::ContinuousClock::shared()),
      outbox_(std::make_shared<Outbox>(&mainQueue)),
      cache_(std::make_unique<FoldCache>()) {
    catalogChanges_ = catalog_->observe([this](ServerCatalog::Change) { changes_.notify(Property::savedServers); });
    profileChanges_ = connections_.observeProfiles(
        [this](const std::vector<remotefs::ConnectionProfile>&) { changes_.notify(Property::savedServers); });
}

ConnectionWindowModel::~ConnectionWindowModel() {
    life_.reset();
    outbox_->close();
    resolveTask_.cancel();
}

// MARK: setters

void ConnectionWindowModel::setAddress(std::string text) { assign(address_, std::move(text), Property::address); }
void ConnectionWindowModel::setDraft(ConnectionDraft draft) { assign(draft_, std::move(draft), Property::draft); }
void ConnectionWindowModel::setKind(ServerKind kind) {
    assign(kind_, kind, Property::kind);
    noteShareTarget();
}
void ConnectionWindowModel::setSMBDraft(SMBDraft draft) {
    assign(smbDraft_, std::move(draft), Property::smbDraft);
    noteShareTarget();
}

void ConnectionWindowModel::noteShareTarget() {
    auto key = smbDraft_.host + "|" + smbDraft_.user + "|" + std::string(remotefs::serverKindText(kind_));
    if (key == offerKey_) return;
    offerKey_ = key;
    offerTimer_ = {};  // stops and joins the pause of the former key
    if (kind_ != ServerKind::smb) return;
    auto deadline = clock_->now() + offerDelay;
    offerTimer_ = std::jthread([this, clock = clock_, deadline, outbox = outbox_, life = std::weak_ptr<int>(life_),
                                key = std::move(key)](std::stop_token stop) {
        if (!clock->sleepUntil(deadline, stop)) return;
        outbox->post([this, life, key] {
            if (life.expired() || offerKey_ != key) return;
            refreshShareListOffer();
        });
    });
}
void ConnectionWindowModel::setSelectedPathMapRow(std::optional<Uuid> row) {
    assign(selectedPathMapRow_, row, Property::selectedPathMapRow);
}
void ConnectionWindowModel::setFocusedArea(Area area) { assign(focusedArea_, area, Property::focusedArea); }
void ConnectionWindowModel::setQuestion(std::optional<Question> question) {
    question_ = std::move(question);
    changes_.notify(Property::question);
}
void ConnectionWindowModel::setShareAsk(std::optional<ShareAsk> ask) { assign(shareAsk_, std::move(ask), Property::shareAsk); }
void ConnectionWindowModel::setSelectedPlaceID(std::optional<Uuid> id) {
    assign(selectedPlaceID_, id, Property::selectedPlaceID);
}

void ConnectionWindowModel::requestFocus(Area area, std::optional<Field> field) {
    assign(focusRequest_, FocusRequest{area, field, focusRequest_.serial + 1}, Property::focusRequest);
}

// MARK: preparing and loading

void ConnectionWindowModel::prepare(commands::PaneSide side, paneui::ConnectionWindowFocus focus,
                                    std::optional<Row> select, bool fresh) {
    didConnect_ = false;
    assign(side_, side, Property::side);
    if (fresh) {
        setAddress("");
        setMessage(std::nullopt);
        resolved_.clear();
        assign(networkSectionOpen_, false, Property::networkSectionOpen);
        setShareAsk(std::nullopt);
        assign(shareChoices_, {}, Property::shareChoices);
        stopBrowsing();
    }
    auto remembered = selection_;
    if (select) {
        if (fresh && select->as<Row::Profile>() && select == selection_ && !isDirty() && !profileActionRunning_) {
            apply(select);
        } else {
            this->select(select);
        }
    }
    if (fresh && selection_ == remembered) resolveEffectiveLine();

    if (focus == paneui::ConnectionWindowFocus::address) {
        wantsListFocus_ = false;
        setFocusedArea(Area::address);
        requestFocus(Area::address);
    } else {
        wantsListFocus_ = true;
        auto area = rowCount() > 0 ? Area::list : Area::address;
        setFocusedArea(area);
        requestFocus(area);
    }
}

void ConnectionWindowModel::load(std::function<void()> done) {
    cache_->clear();
    std::weak_ptr<int> life = life_;
    catalog_->loadKnownHosts([this, life, done = std::move(done)]() mutable {
        if (life.expired()) return;
        connections_.sshConfigHosts([this, life, done = std::move(done)](remotefs::SSHConfigHostList list) {
            if (life.expired()) return;
            std::vector<std::string> aliases;
            aliases.reserve(list.hosts.size());
            for (const auto& host : list.hosts) aliases.push_back(host.alias);
            assign(sshHosts_, std::move(aliases), Property::sshHosts);
            assign(hostListTruncated_, list.truncated, Property::hostListTruncated);
            if (!list.unreadableFiles.empty()) {
                setMessage(FormText::localized("~/.ssh/config ließ sich nicht lesen: %@", {list.unreadableFiles.front()}));
            }
            if (wantsListFocus_ && rowCount() > 0 && focusRequest_.area == Area::address) requestFocus(Area::list);
            if (done) done();
        });
    });
}

// MARK: rows

std::string ConnectionWindowModel::foldedFilter() const {
    auto filter = FormText::trimmed(address_);
    if (filter.empty()) return {};
    return filekitcore::NamePattern::fold(filter);
}

bool ConnectionWindowModel::matches(const std::vector<std::string>& texts, const std::string& foldedFilter) const {
    if (foldedFilter.empty()) return true;
    return std::ranges::any_of(texts, [&](const std::string& text) {
        return cache_->fold(text).find(foldedFilter) != std::string::npos;
    });
}

const std::vector<ServerPlace>& ConnectionWindowModel::storedPlaces(const Uuid& profile) const {
    auto revision = static_cast<std::uint64_t>(catalog_->placesRevision());
    if (!cache_->placesValid || cache_->placesRevision != revision) {
        cache_->places.clear();
        cache_->placesRevision = revision;
        cache_->placesValid = true;
    }
    auto it = cache_->places.find(profile);
    if (it == cache_->places.end()) it = cache_->places.emplace(profile, catalog_->placeStore().places(profile)).first;
    return it->second;
}

const remotefs::ConnectionProfile* ConnectionWindowModel::sftpProfile(const Uuid& id) const {
    for (const auto& profile : connections_.profiles()) {
        if (profile.id == id) return &profile;
    }
    return nullptr;
}

std::vector<Row> ConnectionWindowModel::profileRows() const {
    auto filter = foldedFilter();
    std::vector<Entry> entries;
    for (const auto& p : connections_.profiles()) {
        entries.push_back(Entry{Row::profile(p.id), p.id, displayName(p), {p.name, p.host, p.user.value_or("")}});
    }
    for (const auto& p : catalog_->smbProfiles()) {
        entries.push_back(Entry{Row::smbProfile(p.id), p.id, displayName(p), {p.name, p.host, p.user}});
    }
    std::vector<const Entry*> kept;
    for (const auto& entry : entries) {
        bool keep = matches(entry.texts, filter);
        if (!keep) {
            for (const auto& place : storedPlaces(entry.id)) {
                if (matches({place.name()}, filter)) {
                    keep = true;
                    break;
                }
            }
        }
        if (keep) kept.push_back(&entry);
    }
    std::ranges::stable_sort(kept, [this](const Entry* a, const Entry* b) {
        return cache_->sortKey(a->name) < cache_->sortKey(b->name);
    });
    std::vector<Row> rows;
    for (const auto* entry : kept) {
        rows.push_back(entry->row);
        for (const auto& place : storedPlaces(entry->id)) rows.push_back(Row::place(entry->id, place.id()));
    }
    return rows;
}

std::vector<RecentServerAddress> ConnectionWindowModel::recentEntries() const {
    std::vector<RecentServerAddress> entries = catalog_->recents();
    for (const auto& suggestion : catalog_->knownHostSuggestions()) {
        bool present = std::ranges::any_of(entries, [&](const RecentServerAddress& a) {
            return a.kind == ServerKind::sftp && window_model_detail::sameHost(a.host, suggestion.host) && a.port == suggestion.port;
        });
        if (!present) entries.push_back(RecentServerAddress{ServerKind::sftp, suggestion.host, std::nullopt, suggestion.port, std::nullopt});
    }
    return entries;
}

std::vector<Row> ConnectionWindowModel::recentRows() const {
    auto filter = foldedFilter();
    std::vector<Row> rows;
    for (const auto& a : recentEntries()) {
        bool hidden = false;
        if (a.kind == ServerKind::smb) {
            auto user = a.user.value_or("");
            for (const auto& p : catalog_->smbProfiles()) {
                if (!window_model_detail::sameHost(p.host, a.host) || p.user != user || p.port != a.port) continue;
                if (!a.share) {
                    hidden = true;
                } else {
                    auto share = filekitcore::unicode::caseFolded(*a.share);
                    hidden = std::ranges::any_of(storedPlaces(p.id), [&](const ServerPlace& place) {
                        return filekitcore::unicode::caseFolded(place.share().value_or("")) == share;
                    });
                }
                if (hidden) break;
            }
        } else if (!a.share) {
            hidden = std::ranges::any_of(connections_.profiles(), [&](const remotefs::ConnectionProfile& p) {
                return window_model_detail::sameHost(p.host, a.host) && p.user == a.user && p.port == a.port;
            });
        }
        if (hidden) continue;
        if (!matches({a.host, a.user.value_or(""), a.share.value_or("")}, filter)) continue;
        rows.push_back(Row::recent(a));
    }
    return rows;
}

std::vector<Row> ConnectionWindowModel::aliasRows() const {
    auto filter = foldedFilter();
    std::vector<Row> rows;
    for (const auto& alias : sshHosts_) {
        if (matches({alias}, filter)) rows.push_back(Row::sshAlias(alias));
    }
    return rows;
}

std::vector<Row> ConnectionWindowModel::networkRows() const {
    auto filter = foldedFilter();
    std::vector<Row> rows;
    for (const auto& service : browsed_) {
        if (matches({service.name}, filter)) rows.push_back(Row::browsed(service));
    }
    return rows;
}

std::size_t ConnectionWindowModel::rowCount() const {
    return profileRows().size() + recentRows().size() + aliasRows().size() + networkRows().size();
}

std::string ConnectionWindowModel::title(const Row& row) const {
    struct Visitor {
        const ConnectionWindowModel& model;
        std::string operator()(const Row::Profile& p) const {
            auto* profile = model.sftpProfile(p.id);
            return profile ? displayName(*profile) : std::string();
        }
        std::string operator()(const Row::SSHAlias& a) const { return a.alias; }
        std::string operator()(const Row::SMBProfile& p) const {
            auto profile = model.catalog_->smbProfile(p.id);
            return profile ? displayName(*profile) : std::string();
        }
        std::string operator()(const Row::Place& p) const {
            for (const auto& place : model.storedPlaces(p.profile)) {
                if (place.id() == p.place) return place.name();
            }
            return {};
        }
        std::string operator()(const Row::Recent& r) const {
            std::string text = r.address.user ? *r.address.user + "@" + r.address.host : r.address.host;
            if (r.address.share) text += "/" + *r.address.share;
            return text;
        }
        std::string operator()(const Row::Browsed& b) const { return b.service.name; }
    };
    return std::visit(Visitor{*this}, row.value);
}

std::string ConnectionWindowModel::displayName(const remotefs::ConnectionProfile& profile) {
    if (!profile.name.empty()) return profile.name;
    if (profile.user) return *profile.user + "@" + profile.host;
    return profile.host;
}

std::string ConnectionWindowModel::displayName(const remotefs::SMBProfile& profile) {
    if (!profile.name.empty()) return profile.name;
    if (!profile.user.empty()) return profile.user + "@" + profile.host;
    return profile.host;
}

std::optional<Uuid> ConnectionWindowModel::profileID(const std::optional<Row>& row) {
    if (!row) return std::nullopt;
    if (auto* p = row->as<Row::Profile>()) return p->id;
    if (auto* p = row->as<Row::SMBProfile>()) return p->id;
    if (auto* p = row->as<Row::Place>()) return p->profile;
    return std::nullopt;
}

// MARK: selection and the unsaved-changes guard

void ConnectionWindowModel::select(std::optional<Row> row) {
    if (row == selection_) return;
    if (profileActionRunning_) return;
    auto current = profileID(selection_);
    if (current && current == profileID(row)) {
        setSelection(std::move(row));
        return;
    }
    if (isDirty()) {
        setQuestion(Question{Uuid::random(), Question::Unsaved{Pending{Pending::Select{std::move(row)}}}});
        return;
    }
    apply(std::move(row));
}

void ConnectionWindowModel::apply(std::optional<Row> row) {
    setSelection(row);
    setMessage(std::nullopt);
    assign(shareChoices_, {}, Property::shareChoices);
    setSelectedPathMapRow(std::nullopt);
    if (!row) {
        setDraft(ConnectionDraft());
        setSMBDraft(SMBDraft());
    } else if (auto* p = row->as<Row::Profile>()) {
        loadSFTP(p->id);
    } else if (auto* a = row->as<Row::SSHAlias>()) {
        setKind(ServerKind::sftp);
        ConnectionDraft draft;
        draft.name = a->alias;
        draft.host = a->alias;
        setDraft(std::move(draft));
        setSMBDraft(SMBDraft());
    } else if (auto* s = row->as<Row::SMBProfile>()) {
        loadSMB(s->id);
    } else if (auto* place = row->as<Row::Place>()) {
        if (catalog_->smbProfile(place->profile)) {
            loadSMB(place->profile);
        } else {
            loadSFTP(place->profile);
        }
    } else if (auto* r = row->as<Row::Recent>()) {
        fillFromRecent(r->address);
    } else if (auto* b = row->as<Row::Browsed>()) {
        fillFromBrowsed(b->service);
    }
    baseline_ = draft_;
    smbBaseline_ = smbDraft_;
    resolveEffectiveLine();
    if (kind_ == ServerKind::smb) refreshShareListOffer();
}

void ConnectionWindowModel::loadSFTP(const Uuid& id) {
    setKind(ServerKind::sftp);
    ConnectionDraft draft;
    if (auto* profile = sftpProfile(id)) draft = ConnectionDraft(*profile);
    for (const auto& place : catalog_->placeStore().places(id)) draft.places.emplace_back(place);
    setDraft(std::move(draft));
    setSMBDraft(SMBDraft());
}

void ConnectionWindowModel::loadSMB(const Uuid& id) {
    setKind(ServerKind::smb);
    if (auto profile = catalog_->smbProfile(id)) {
        setSMBDraft(SMBDraft(*profile, catalog_->placeStore().places(id)));
    } else {
        setSMBDraft(SMBDraft());
    }
    setDraft(ConnectionDraft());
}

bool ConnectionWindowModel::isDirty() const { return draft_ != baseline_ || smbDraft_ != smbBaseline_; }

std::string ConnectionWindowModel::unsavedTitle() const {
    const auto& name = kind_ == ServerKind::smb ? smbDraft_.name : draft_.name;
    const auto& host = kind_ == ServerKind::smb ? smbDraft_.host : draft_.host;
    return FormText::localized("Änderungen an „%@“ sichern?", {name.empty() ? host : name});
}

void ConnectionWindowModel::closeWindow() {
    stopBrowsing();
    if (onClose) onClose();
}

void ConnectionWindowModel::requestClose() {
    if (isDirty()) {
        setQuestion(Question{Uuid::random(), Question::Unsaved{Pending{Pending::Close{}}}});
        return;
    }
    closeWindow();
}

void ConnectionWindowModel::runPending(const Pending& pending) {
    if (auto* s = std::get_if<Pending::Select>(&pending.value)) {
        apply(s->row);
    } else if (std::holds_alternative<Pending::Close>(pending.value)) {
        closeWindow();
    } else {
        newProfile();
    }
}

void ConnectionWindowModel::answerUnsaved(UnsavedChoice choice, std::function<void()> done) {
    auto finish = [&done] {
        if (done) done();
    };
    if (!question_) return finish();
    auto* unsaved = std::get_if<Question::Unsaved>(&question_->kind);
    if (!unsaved) return finish();
    auto pending = unsaved->then;
    setQuestion(std::nullopt);
    switch (choice) {
        case UnsavedChoice::save: {
            std::weak_ptr<int> life = life_;
            save([this, life, pending, done = std::move(done)] {
                if (life.expired()) return;
                if (!isDirty()) runPending(pending);
                if (done) done();
            });
            return;
        }
        case UnsavedChoice::discard:
            setDraft(baseline_);
            setSMBDraft(smbBaseline_);
            setSelectedPathMapRow(std::nullopt);
            runPending(pending);
            break;
        case UnsavedChoice::cancel: break;
    }
    finish();
}

// MARK: effective ssh line

void ConnectionWindowModel::resolveEffectiveLine() {
    resolveTask_.cancel();
    resolveTask_ = {};
    ++resolveSerial_;
    assign(effectiveLine_, std::optional<std::string>(), Property::effectiveLine);
    if (!selection_) return;
    const Row row = *selection_;
    if (auto it = resolved_.find(row); it != resolved_.end()) {
        assign(effectiveLine_, std::optional<std::string>(it->second), Property::effectiveLine);
        return;
    }
    std::optional<ConnectRequest> request;
    if (auto* p = row.as<Row::Profile>()) {
        request = ConnectRequest::profile(p->id);
    } else if (auto* a = row.as<Row::SSHAlias>()) {
        request = ConnectRequest::sshConfigHost(a->alias);
    } else if (auto* s = row.as<Row::SMBProfile>()) {
        if (auto profile = catalog_->smbProfile(s->id)) {
            assign(effectiveLine_, std::optional<std::string>(smbEffectiveLine(*profile)), Property::effectiveLine);
        }
        return;
    } else if (auto* place = row.as<Row::Place>()) {
        if (auto profile = catalog_->smbProfile(place->profile)) {
            assign(effectiveLine_, std::optional<std::string>(smbEffectiveLine(*profile)), Property::effectiveLine);
            return;
        }
        request = ConnectRequest::profile(place->profile);
    }
    if (!request) return;
    std::weak_ptr<int> life = life_;
    auto serial = resolveSerial_;
    resolveTask_ = connections_.resolveTarget(
        *request, [this, life, serial, row](std::expected<remotefs::ConnectionTarget, filekitcore::SSHConnectFailure> target) {
            if (life.expired() || serial != resolveSerial_) return;  // cancelled: a newer lookup replaced it
            std::string text =
                target ? FormText::localized("Wird verbunden als %@",
                                             {target->user + "@" + target->hostname + ":" + std::to_string(target->port)})
                       : FormText::localized("Konfiguration nicht ermittelbar (ssh -G).");
            if (selection_ != row) return;
            resolved_[row] = text;
            assign(effectiveLine_, std::optional<std::string>(std::move(text)), Property::effectiveLine);
        });
}

std::string ConnectionWindowModel::smbEffectiveLine(const remotefs::SMBProfile& profile) {
    return FormText::localized("Wird verbunden als %@",
                               {profile.user + "@" + profile.host + ":" + std::to_string(profile.port.value_or(window_model_detail::smbPort()))});
}

void ConnectionWindowModel::fillFromRecent(const RecentServerAddress& r) {
    setKind(r.kind);
    ConnectionDraft draft;
    SMBDraft smb;
    auto port = r.port ? std::to_string(*r.port) : std::string();
    if (r.kind == ServerKind::smb) {
        smb.host = r.host;
        smb.user = r.user.value_or("");
        smb.port = port;
        if (r.share) smb.places.push_back(PlaceDraft(Uuid::random(), *r.share, *r.share, ""));
    } else {
        draft.host = r.host;
        draft.user = r.user.value_or("");
        draft.port = port;
    }
    setDraft(std::move(draft));
    setSMBDraft(std::move(smb));
}

void ConnectionWindowModel::fillFromBrowsed(const netshares::BrowsedService& service) {
    ConnectionDraft draft;
    SMBDraft smb;
    if (service.isSMB()) {
        setKind(ServerKind::smb);
        smb.host = service.suggestedHost();
    } else {
        setKind(ServerKind::sftp);
        draft.host = service.suggestedHost();
    }
    setDraft(std::move(draft));
    setSMBDraft(std::move(smb));
}

void ConnectionWindowModel::chooseIdentityFile() {
    if (!pickIdentityFile) return;
    std::weak_ptr<int> life = life_;
    pickIdentityFile([this, life](std::optional<std::string> chosen) {
        if (!life.expired() && chosen) takeIdentityFile(*chosen);
    });
}

void ConnectionWindowModel::takeIdentityFile(std::string path) {
    std::string home = identityHome_;
    while (home.size() > 1 && home.ends_with('/')) home.pop_back();
    if (home != "/" && !home.empty() && (path == home || path.starts_with(home + "/"))) path = "~" + path.substr(home.size());
    auto draft = draft_;
    draft.identityFile = std::move(path);
    setDraft(std::move(draft));
}

std::string ConnectionWindowModel::strippingPassword(std::string_view input) {
    const std::string t = FormText::trimmed(input);
    auto isScheme = [](std::string_view s) {
        if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])) || static_cast<unsigned char>(s[0]) > 0x7F) return false;
        return std::ranges::all_of(s, [](char c) {
            auto u = static_cast<unsigned char>(c);
            return u < 0x80 && (std::isalnum(u) || c == '+' || c == '-' || c == '.');
        });
    };
    std::size_t userStart = 0, at = std::string::npos;
    auto sep = t.find("://");
    if (sep != std::string::npos && isScheme(std::string_view(t).substr(0, sep))) {
        userStart = sep + 3;
        auto slash = t.find('/', userStart);
        auto authority = std::string_view(t).substr(userStart, slash == std::string::npos ? std::string::npos : slash - userStart);
        auto last = authority.rfind('@');
        if (last == std::string_view::npos) return {};
        at = userStart + last;
    } else {
        at = t.find('@');
        if (at == std::string::npos) return {};
    }
    auto userPart = std::string_view(t).substr(userStart, at - userStart);
    auto colon = userPart.find(':');
    if (userPart.empty() || colon == std::string_view::npos) return {};
    std::string candidate = t.substr(0, userStart + colon) + t.substr(at);
    auto parsed = QuickConnectAddress::parse(candidate);
    if (!parsed && parsed.error().kind == remotefs::QuickConnectAddressError::Kind::passwordInAddress) return {};
    return candidate;
}

std::string ConnectionWindowModel::expandingTilde(std::string_view path, std::string_view homePath) {
    std::string home(homePath);
    while (home.size() > 1 && home.ends_with('/')) home.pop_back();
    if (path == "~") return home;
    if (path.starts_with("~/")) return home + std::string(path.substr(1));
    return std::string(path);
}

std::string ConnectionWindowModel::userText(const filekitcore::ServerPathMapRules::Issue& issue, Action) {
    return ConnectionFieldError::message(issue.reason);
}

std::string ConnectionWindowModel::userText(const filekitcore::AnyError& error, Action action) {
    if (const auto* refused = error.as<remotefs::ProfilePathMapError>()) return userText(refused->issue, action);
    switch (action) {
        case Action::saving:
            return FormText::localized(
                "Das Profil wurde nicht gesichert. Der Schlüsselbund hat das alte Passwort nicht entfernt; versuchen Sie es noch einmal.");
        case Action::deleting:
            return FormText::localized(
                "Das Profil wurde nicht gelöscht. Der Schlüsselbund hat das gesicherte Passwort nicht entfernt; versuchen Sie es noch einmal.");
        case Action::removingPassword:
            return FormText::localized(
                "Das gesicherte Passwort ließ sich nicht entfernen. Der Schlüsselbund hat nicht geantwortet; versuchen Sie es noch einmal.");
        case Action::removingAddressPassword:
            return FormText::localized(
                "Das gesicherte Passwort ließ sich nicht entfernen. Die Adresse ließ sich nicht auflösen (ssh -G) oder der Schlüsselbund hat nicht geantwortet; versuchen Sie es noch einmal.");
    }
    return {};
}

// MARK: connecting

void ConnectionWindowModel::connect(bool inNewTab) {
    if (didConnect_ || profileActionRunning_) return;
    setMessage(std::nullopt);
    switch (focusedArea_) {
        case Area::address: {
            auto parsed = QuickConnectAddress::parseServer(address_);
            if (!parsed) {
                setMessage(appshell::message(parsed.error()));
                if (parsed.error().kind == remotefs::QuickConnectAddressError::Kind::passwordInAddress) {
                    setAddress(strippingPassword(address_));
                }
                requestFocus(Area::address);
                return;
            }
            if (auto* sftp = std::get_if<QuickConnectAddress>(&*parsed)) {
                handOverSFTP(ConnectRequest::quick(*sftp), RemoteLabel{sftp->user().value_or(""), sftp->host(), sftp->port().value_or(window_model_detail::kSFTPPort)},
                             std::nullopt, inNewTab);
                return;
            }
            const auto& smb = std::get<remotefs::SMBServerAddress>(*parsed);
            remotefs::SMBProfile profile{Uuid::random(), smb.host, smb.host, smb.user.value_or(""), smb.port, false, std::nullopt};
            std::optional<ServerPlace> place;
            if (smb.share) place.emplace(Uuid::random(), *smb.share, *smb.share, smb.path.value_or(""));
            connectSMB(profile, std::move(place), std::nullopt, false, inNewTab);
            return;
        }
        case Area::list: {
            if (!selection_) return;
            const Row row = *selection_;
            if (auto* p = row.as<Row::Profile>()) {
                auto* profile = sftpProfile(p->id);
                if (!profile) return;
                handOverSFTP(ConnectRequest::profile(p->id),
                             RemoteLabel{profile->user.value_or(""), profile->host, profile->port.value_or(window_model_detail::kSFTPPort)}, row,
                             inNewTab);
            } else if (auto* a = row.as<Row::SSHAlias>()) {
                handOverSFTP(ConnectRequest::sshConfigHost(a->alias), RemoteLabel{"", a->alias, window_model_detail::kSFTPPort}, row, inNewTab);
            } else if (auto* s = row.as<Row::SMBProfile>()) {
                auto profile = catalog_->smbProfile(s->id);
                if (!profile) return;
                const auto& places = storedPlaces(s->id);
                std::optional<ServerPlace> place;
                if (!places.empty()) place = places.front();
                connectSMB(*profile, std::move(place), row, true, inNewTab);
            } else if (auto* pl = row.as<Row::Place>()) {
                std::optional<ServerPlace> place;
                for (const auto& candidate : storedPlaces(pl->profile)) {
                    if (candidate.id() == pl->place) {
                        place = candidate;
                        break;
                    }
                }
                if (!place) return;
                if (auto smb = catalog_->smbProfile(pl->profile)) {
                    connectSMB(*smb, std::move(place), row, true, inNewTab);
                    return;
                }
                auto* profile = sftpProfile(pl->profile);
                if (!profile) return;
                didConnect_ = true;
                if (onConnectServer) {
                    onConnectServer(ServerConnectIntent{
                        ServerConnectIntent::SFTPPlace{pl->profile, *place},
                        RemoteLabel{profile->user.value_or(""), profile->host, profile->port.value_or(window_model_detail::kSFTPPort)}, row, side_,
                        inNewTab});
                }
                closeWindow();
            } else if (auto* r = row.as<Row::Recent>()) {
                auto entries = recentEntries();
                if (std::ranges::find(entries, r->address) != entries.end()) connectRecent(r->address, inNewTab);
            } else if (auto* b = row.as<Row::Browsed>()) {
                if (std::ranges::find(browsed_, b->service) != browsed_.end()) connectBrowsed(b->service, inNewTab);
            }
            return;
        }
        case Area::form: {
            if (kind_ == ServerKind::smb) {
                auto validated = smbDraft_.validated();
                if (!validated) return show(validated.error());
                auto id = validated->profile.id;
                bool saved = !isDirty() && profileID(selection_) == id && catalog_->smbProfile(id).has_value();
                std::optional<ServerPlace> place;
                if (!validated->places.empty()) place = validated->places.front();
                connectSMB(validated->profile, std::move(place), saved ? selection_ : std::nullopt, saved, inNewTab);
                return;
            }
            auto validated = draft_.validated();
            if (!validated) return show(validated.error());
            RemoteLabel label{validated->user.value_or(""), validated->host, validated->port.value_or(window_model_detail::kSFTPPort)};
            if (!isDirty() && selection_) {
                if (auto* a = selection_->as<Row::SSHAlias>()) {
                    return handOverSFTP(ConnectRequest::sshConfigHost(a->alias), label, selection_, inNewTab);
                }
                if (auto* p = selection_->as<Row::Profile>()) {
                    return handOverSFTP(ConnectRequest::profile(p->id), label, selection_, inNewTab);
                }
            }
            handOverSFTP(ConnectRequest::unsaved(*validated), label, std::nullopt, inNewTab);
            return;
        }
    }
}

void ConnectionWindowModel::handOverSFTP(const ConnectRequest& request, const RemoteLabel& label, std::optional<Row> row,
                                         bool inNewTab) {
    didConnect_ = true;
    if (onConnect) onConnect(request, label, row, side_, inNewTab);
    closeWindow();
}

void ConnectionWindowModel::connectSMB(const remotefs::SMBProfile& profile, std::optional<ServerPlace> place,
                                       std::optional<Row> row, bool saved, bool inNewTab) {
    if (place && place->share() && !place->share()->empty()) {
        didConnect_ = true;
        if (onConnectServer) {
            onConnectServer(ServerConnectIntent{ServerConnectIntent::SMB{profile, std::move(place)},
                                                RemoteLabel{profile.user, profile.host, profile.port.value_or(window_model_detail::smbPort())},
                                                std::move(row), side_, inNewTab});
        }
        closeWindow();
        return;
    }
    assign(shareChoices_, {}, Property::shareChoices);
    setShareAsk(ShareAsk{Uuid::random(), profile, std::move(row), inNewTab, "", "", false, saved});
    refreshShareListOffer();
}

void ConnectionWindowModel::connectRecent(const RecentServerAddress& r, bool inNewTab) {
    if (r.kind == ServerKind::sftp) {
        auto address = QuickConnectAddress::make(r.user, r.host, r.port);
        if (!address) {
            setMessage(FormText::localized("Der Rechnername ist ungültig."));
            return;
        }
        handOverSFTP(ConnectRequest::quick(*address), RemoteLabel{r.user.value_or(""), r.host, r.port.value_or(window_model_detail::kSFTPPort)},
                     std::nullopt, inNewTab);
        return;
    }
    remotefs::SMBProfile profile{Uuid::random(), r.host, r.host, r.user.value_or(""), r.port, false, std::nullopt};
    std::optional<ServerPlace> place;
    if (r.share) place.emplace(Uuid::random(), *r.share, *r.share, "");
    connectSMB(profile, std::move(place), std::nullopt, false, inNewTab);
}

void ConnectionWindowModel::connectBrowsed(const netshares::BrowsedService& service, bool inNewTab) {
    if (service.isSMB()) {
        setFocusedArea(Area::form);
        setMessage(FormText::localized("Ein SMB-Server braucht einen Benutzer."));
        requestFocus(Area::form, Field::of(Field::Kind::user));
        return;
    }
    auto host = service.suggestedHost();
    auto address = QuickConnectAddress::make(std::nullopt, host, std::nullopt);
    if (!address) return;
    handOverSFTP(ConnectRequest::quick(*address), RemoteLabel{"", host, window_model_detail::kSFTPPort}, std::nullopt, inNewTab);
}

void ConnectionWindowModel::show(const ConnectionFieldError& error) {
    setMessage(error.message());
    setFocusedArea(Area::form);
    using E = ConnectionFieldError;
    using K = Field::Kind;
    Field field = std::visit(
        [](const auto& e) -> Field {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, E::Name>) return Field::of(K::name);
            else if constexpr (std::is_same_v<T, E::Host>) return Field::of(K::host);
            else if constexpr (std::is_same_v<T, E::User>) return Field::of(K::user);
            else if constexpr (std::is_same_v<T, E::Port>) return Field::of(K::port);
            else if constexpr (std::is_same_v<T, E::StartDirectory>) return Field::of(K::startDirectory);
            else if constexpr (std::is_same_v<T, E::IdentityFile>) return Field::of(K::identityFile);
            else if constexpr (std::is_same_v<T, E::JumpHost>) return Field::of(K::jumpHost);
            else return Field::pathMapCell(e.issue.row, e.issue.side);
        },
        error.value);
    requestFocus(Area::form, field);
}

void ConnectionWindowModel::show(const SMBFieldError& error) {
    setMessage(error.message());
    setFocusedArea(Area::form);
    using E = SMBFieldError;
    using K = Field::Kind;
    Field field = std::visit(
        [](const auto& e) -> Field {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, E::Name>) return Field::of(K::name);
            else if constexpr (std::is_same_v<T, E::Host>) return Field::of(K::host);
            else if constexpr (std::is_same_v<T, E::UserMissing> || std::is_same_v<T, E::User>) return Field::of(K::user);
            else if constexpr (std::is_same_v<T, E::Port>) return Field::of(K::port);
            else return Field::placeCell(e.issue.row, e.issue.column);
        },
        error.value);
    requestFocus(Area::form, field);
}

// MARK: network browsing

const std::vector<std::string>& ConnectionWindowModel::bonjourTypes() {
    static const std::vector<std::string> types{"_smb._tcp", "_sftp-ssh._tcp"};
    return types;
}

void ConnectionWindowModel::startNetworkSearch() {
    assign(networkSectionOpen_, true, Property::networkSectionOpen);
    if (isBrowsing_) return;
    assign(isBrowsing_, true, Property::isBrowsing);
    assign(browseIssue_, std::optional<netshares::ServiceBrowseIssue>(), Property::browseIssue);
    std::weak_ptr<int> life = life_;
    catalog_->browser().start(
        bonjourTypes(),
        [this, life](const std::vector<netshares::BrowsedService>& services) {
            if (life.expired()) return;
            assign(browsed_, services, Property::browsed);
            if (selection_) {
                if (auto* b = selection_->as<Row::Browsed>(); b && std::ranges::find(browsed_, b->service) == browsed_.end())
                    setSelection(std::nullopt);
            }
        },
        [this, life](netshares::ServiceBrowseIssue issue) {
            if (life.expired()) return;
            assign(browseIssue_, std::optional(issue), Property::browseIssue);
        });
}

std::optional<std::string> ConnectionWindowModel::networkNote() const {
    if (browseIssue_ == netshares::ServiceBrowseIssue::localNetworkDenied)
        return FormText::localized("Zorvik darf das lokale Netzwerk nicht nutzen.");
    if (!networkRows().empty()) return std::nullopt;
    if (browseIssue_ == netshares::ServiceBrowseIssue::failed) return FormText::localized("Die Suche im Netzwerk ist nicht möglich.");
    return FormText::localized("Suche läuft…");
}

void ConnectionWindowModel::stopBrowsing() {
    if (!isBrowsing_) return;
    catalog_->browser().stop();
    assign(isBrowsing_, false, Property::isBrowsing);
    assign(browsed_, {}, Property::browsed);
    assign(browseIssue_, std::optional<netshares::ServiceBrowseIssue>(), Property::browseIssue);
    if (selection_ && selection_->as<Row::Browsed>()) setSelection(std::nullopt);
}

}  // namespace zorvik::appshell
