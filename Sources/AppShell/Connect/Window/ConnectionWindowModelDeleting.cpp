// Deleting profiles, removing saved passwords and clearing the recent addresses.

#include "AppShell/Connect/Servers/ServerCatalog.h"
#include "AppShell/Connect/Window/ConnectionWindowModel.h"
#include "AppShell/Connect/Window/FormText.h"
#include "AppShell/Sheets/ConfirmSheetModel.h"
#include "Commands/NameCollation.h"
#include "FileKitCore/Remote/NetShareLimits.h"

namespace zorvik::appshell {

using filekitcore::Uuid;
using remotefs::KeychainAccount;
using remotefs::RemoveOutcome;
using remotefs::ServerKind;
using Row = ConnectionWindowModel::Row;

namespace window_deleting_detail {

std::string accountText(const KeychainAccount& account) {
    return filekitcore::RemoteLabel{account.user, account.server, account.port}.accountText();
}

// The first of the candidates by display name (numbers by value); the earlier one wins a tie.
template <class Profile>
std::optional<Profile> firstByName(const std::vector<const Profile*>& candidates) {
    const Profile* best = nullptr;
    std::string bestKey;
    for (const auto* candidate : candidates) {
        auto key = commands::NameCollation::sortKey(ConnectionWindowModel::displayName(*candidate));
        if (!best || key < bestKey) {
            best = candidate;
            bestKey = std::move(key);
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace window_deleting_detail

std::string ConnectionWindowModel::quickConnectionKeepsText(const std::string& account) {
    return FormText::localized(
        "Das im Schlüsselbund gesicherte Passwort für %@ bleibt erhalten, weil eine Schnellverbindung es auch nutzt.", {account});
}

std::string ConnectionWindowModel::otherEditionKeepsText(const std::string& account) {
    return FormText::localized(
        "Das im Schlüsselbund gesicherte Passwort für %@ bleibt erhalten, weil die direkte Zorvik-Fassung es nutzen könnte.",
        {account});
}

std::string ConnectionWindowModel::quickConnectionMayKeepText(const std::string& account) {
    return FormText::localized(
        "Das im Schlüsselbund gesicherte Passwort für %@ bleibt erhalten, weil eine Schnellverbindung es vielleicht auch nutzt.",
        {account});
}

std::optional<remotefs::ConnectionProfile> ConnectionWindowModel::profileSharing(
    const KeychainAccount& account, const Uuid& besides, const std::vector<remotefs::ConnectionProfile>& profiles) {
    std::vector<const remotefs::ConnectionProfile*> kept;
    for (const auto& p : profiles) {
        if (p.id != besides && p.keychainAccount == account) kept.push_back(&p);
    }
    return window_deleting_detail::firstByName(kept);
}

std::string ConnectionWindowModel::removalText(RemoveOutcome outcome, const std::string& name, bool byProfile) {
    switch (outcome) {
        case RemoveOutcome::removed: return FormText::localized("Das gesicherte Passwort für „%@“ wurde entfernt.", {name});
        case RemoveOutcome::nothingThere: return FormText::localized("Für „%@“ war kein Passwort gesichert.", {name});
        case RemoveOutcome::foreignRemains:
            return FormText::localized("Das Passwort für „%@“ im Schlüsselbund gehört einem anderen Programm und bleibt.", {name});
        case RemoveOutcome::sharedKept:
            return byProfile ? FormText::localized(
                                   "Das gesicherte Passwort für „%@“ bleibt, weil ein anderes Profil oder eine Schnellverbindung es nutzt.",
                                   {name})
                             : FormText::localized(
                                   "Das gesicherte Passwort für „%@“ bleibt, weil ein gespeichertes Profil es nutzt. Entfernen Sie es dort.",
                                   {name});
        case RemoveOutcome::otherEditionKeeps:
            return FormText::localized(
                "Das gesicherte Passwort für „%@“ bleibt im Schlüsselbund, weil die direkte Zorvik-Fassung es nutzen könnte.", {name});
    }
    return {};
}

std::string ConnectionWindowModel::sftpPasswordText(const Uuid& id, const KeychainAccount& account) const {
    auto text = window_deleting_detail::accountText(account);
    if (auto sharing = profileSharing(account, id, connections_.profiles())) {
        return FormText::localized("Das im Schlüsselbund gesicherte Passwort für %@ bleibt erhalten, weil das Profil „%@“ es auch nutzt.",
                                   {text, displayName(*sharing)});
    }
    if (connections_.isHeldByQuickConnection(account)) return quickConnectionKeepsText(text);
    if (connections_.isHeldByOtherEdition(account)) return otherEditionKeepsText(text);
    if (connections_.hasUnknownPasswordOwner(account)) return quickConnectionMayKeepText(text);
    return FormText::localized("Ein im Schlüsselbund gesichertes Passwort für %@ wird mit entfernt.", {text});
}

std::string ConnectionWindowModel::smbPasswordText(const Uuid& id, const KeychainAccount& account) const {
    auto text = window_deleting_detail::accountText(account);
    std::vector<const remotefs::SMBProfile*> kept;
    for (const auto& p : catalog_->smbProfiles()) {
        if (p.id != id && p.keychainAccount == account) kept.push_back(&p);
    }
    if (auto sharing = window_deleting_detail::firstByName(kept)) {
        return FormText::localized("Das im Schlüsselbund gesicherte Passwort für %@ bleibt erhalten, weil das Profil „%@“ es auch nutzt.",
                                   {text, displayName(*sharing)});
    }
    if (const auto& passwords = catalog_->passwords()) {
        if (passwords->owners().owners(account).contains(remotefs::PasswordOwner::quickConnection()))
            return quickConnectionKeepsText(text);
        if (passwords->isHeldByOtherEdition(account)) return otherEditionKeepsText(text);
        if (passwords->owners().hasUnknownOwner(account)) return quickConnectionMayKeepText(text);
    }
    return FormText::localized("Ein im Schlüsselbund gesichertes Passwort für %@ wird mit entfernt.", {text});
}

void ConnectionWindowModel::poseDelete(const std::string& name, const std::string& passwordText, std::function<void()> onConfirm) {
    commands::ConfirmRequest request;
    request.title = FormText::localized("„%@“ löschen?", {name});
    request.message = passwordText;
    request.destructive = true;
    request.proceedTitle = std::nullopt;
    request.showsCancelKey = false;
    auto sheet = std::make_shared<ConfirmSheetModel>(request);
    std::weak_ptr<int> life = life_;
    sheet->onFinish = [this, life, onConfirm = std::move(onConfirm)](bool proceed) {
        if (life.expired()) return;
        setQuestion(std::nullopt);
        if (proceed) onConfirm();
    };
    setQuestion(Question{Uuid::random(), Question::Delete{std::move(sheet)}});
}

void ConnectionWindowModel::requestDelete() {
    if (profileActionRunning_ || !selection_) return;
    if (selection_->as<Row::SSHAlias>()) {
        setMessage(FormText::localized("Einträge aus ~/.ssh/config ändert Zorvik nicht."));
        return;
    }
    if (auto* p = selection_->as<Row::Profile>()) {
        const auto* profile = sftpProfile(p->id);
        if (!profile) return;
        auto id = p->id;
        poseDelete(displayName(*profile), profile->keychainAccount ? sftpPasswordText(id, *profile->keychainAccount) : "",
                   [this, id] { deleteProfile(id); });
    } else if (auto* s = selection_->as<Row::SMBProfile>()) {
        auto profile = catalog_->smbProfile(s->id);
        if (!profile) return;
        auto id = s->id;
        poseDelete(displayName(*profile), profile->keychainAccount ? smbPasswordText(id, *profile->keychainAccount) : "",
                   [this, id] { deleteSMB(id); });
    }
}

void ConnectionWindowModel::deleteProfile(const Uuid& id, std::function<void()> done) {
    auto scope = beginAction(done);
    if (!scope) return;
    std::weak_ptr<int> life = life_;
    connections_.deleteProfile(id, [this, life, scope, id](std::expected<void, filekitcore::AnyError> result) {
        if (life.expired()) return;
        if (!result) {
            setMessage(userText(result.error(), Action::deleting));
            return;
        }
        catalog_->placeStore().removeAll(id);
        catalog_->bumpPlacesRevision();
        apply(std::nullopt);
    });
}

void ConnectionWindowModel::deleteSMB(const Uuid& id, std::function<void()> done) {
    auto scope = beginAction(done);
    if (!scope) return;
    std::weak_ptr<int> life = life_;
    catalog_->deleteSMB(id, [this, life, scope](remotefs::KeychainResult<void> result) {
        if (life.expired()) return;
        if (!result) {
            setMessage(userText(filekitcore::AnyError(), Action::deleting));
            return;
        }
        apply(std::nullopt);
    });
}

bool ConnectionWindowModel::canRemoveSavedPassword() const {
    if (!selection_) return false;
    if (auto* p = selection_->as<Row::Profile>()) {
        const auto* profile = sftpProfile(p->id);
        return profile && profile->keychainAccount;
    }
    if (auto* s = selection_->as<Row::SMBProfile>()) {
        auto profile = catalog_->smbProfile(s->id);
        return profile && profile->keychainAccount;
    }
    return false;
}

void ConnectionWindowModel::removeSavedPassword(std::function<void()> done) {
    auto scope = beginAction(done);
    if (!scope || !selection_) return;
    std::weak_ptr<int> life = life_;
    if (auto* p = selection_->as<Row::Profile>()) {
        auto id = p->id;
        const auto* profile = sftpProfile(id);
        auto name = profile ? displayName(*profile) : std::string();
        connections_.removeSavedPassword(id, [this, life, scope, id, name](std::expected<RemoveOutcome, filekitcore::AnyError> outcome) {
            if (life.expired()) return;
            if (!outcome) {
                setMessage(userText(outcome.error(), Action::removingPassword));
                return;
            }
            setMessage(removalText(*outcome, name, true));
            if (const auto* stored = sftpProfile(id)) {
                auto draft = draft_;
                draft.keychainAccount = stored->keychainAccount;
                draft.savesPassword = stored->savesPassword;
                setDraft(std::move(draft));
                baseline_.keychainAccount = stored->keychainAccount;
                baseline_.savesPassword = stored->savesPassword;
            }
        });
    } else if (auto* s = selection_->as<Row::SMBProfile>()) {
        auto id = s->id;
        auto profile = catalog_->smbProfile(id);
        auto name = profile ? displayName(*profile) : std::string();
        catalog_->removeSavedPassword(id, [this, life, scope, id, name](remotefs::KeychainResult<RemoveOutcome> outcome) {
            if (life.expired()) return;
            if (!outcome) {
                setMessage(userText(filekitcore::AnyError(), Action::removingPassword));
                return;
            }
            setMessage(removalText(*outcome, name, true));
            if (auto stored = catalog_->smbProfile(id)) {
                auto draft = smbDraft_;
                draft.keychainAccount = stored->keychainAccount;
                draft.savesPassword = stored->savesPassword;
                setSMBDraft(std::move(draft));
                smbBaseline_.keychainAccount = stored->keychainAccount;
                smbBaseline_.savesPassword = stored->savesPassword;
            }
        });
    }
}

void ConnectionWindowModel::removeSavedPassword(const remotefs::RecentServerAddress& recent, std::function<void()> done) {
    auto scope = beginAction(done);
    if (!scope) return;
    std::weak_ptr<int> life = life_;
    auto host = recent.host;
    if (recent.kind == ServerKind::smb) {
        KeychainAccount account{recent.host, recent.user.value_or(""),
                                recent.port.value_or(filekitcore::NetShareLimits::standard().defaultSMBPort), ServerKind::smb};
        const auto& passwords = catalog_->passwords();
        if (!passwords) {
            setMessage(removalText(RemoveOutcome::nothingThere, host, false));
            return;
        }
        passwords->remove(account, remotefs::PasswordOwner::quickConnection(),
                          [this, life, scope, host](remotefs::KeychainResult<RemoveOutcome> outcome) {
                              if (life.expired()) return;
                              setMessage(outcome ? removalText(*outcome, host, false)
                                                 : userText(filekitcore::AnyError(), Action::removingPassword));
                          });
        return;
    }
    auto address = remotefs::QuickConnectAddress::make(recent.user, recent.host, recent.port);
    if (!address) {
        setMessage(FormText::localized("Der Rechnername ist ungültig."));
        return;
    }
    connections_.removeSavedPasswordForAddress(
        *address, [this, life, scope, host](std::expected<RemoveOutcome, filekitcore::AnyError> outcome) {
            if (life.expired()) return;
            setMessage(outcome ? removalText(*outcome, host, false) : userText(outcome.error(), Action::removingAddressPassword));
        });
}

void ConnectionWindowModel::clearRecents() {
    catalog_->recentStore().clear();
    catalog_->setRecents({});
    if (selection_ && selection_->as<Row::Recent>()) setSelection(std::nullopt);
}

}  // namespace zorvik::appshell
