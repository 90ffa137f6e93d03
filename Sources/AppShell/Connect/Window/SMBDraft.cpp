#include "AppShell/Connect/Window/SMBDraft.h"

#include "AppShell/Connect/Window/ConnectionDraft.h"
#include "AppShell/Connect/Window/FormText.h"

namespace zorvik::appshell {

std::string SMBFieldError::message() const {
    struct Visitor {
        std::string operator()(const Name&) const {
            return FormText::localized("Der Name ist zu lang oder enthält Steuerzeichen.");
        }
        std::string operator()(const Host&) const { return FormText::localized("Der Rechnername ist ungültig."); }
        std::string operator()(const UserMissing&) const {
            return FormText::localized("Ein SMB-Server braucht einen Benutzer.");
        }
        std::string operator()(const User&) const { return FormText::localized("Der Benutzername ist ungültig."); }
        std::string operator()(const Port&) const {
            return FormText::localized("Der Port muss zwischen 1 und 65535 liegen.");
        }
        std::string operator()(const Place& p) const { return p.issue.message(); }
    };
    return std::visit(Visitor{}, value);
}

SMBDraft::SMBDraft(const remotefs::SMBProfile& profile, const std::vector<remotefs::ServerPlace>& serverPlaces)
    : id(profile.id),
      name(profile.name),
      host(profile.host),
      user(profile.user),
      port(profile.port ? std::to_string(*profile.port) : std::string()),
      savesPassword(profile.savesPassword),
      keychainAccount(profile.keychainAccount) {
    places.reserve(serverPlaces.size());
    for (const auto& place : serverPlaces) places.emplace_back(place);
}

std::expected<SMBDraft::Validated, SMBFieldError> SMBDraft::validated() const {
    using E = SMBFieldError;
    auto fail = [](E::Value v) { return std::unexpected(E{std::move(v)}); };

    auto trimmedName = FormText::trimmed(name);
    if (FormText::characterCount(trimmedName) > PlaceDraft::maxNameCharacters || FormText::hasControl(trimmedName))
        return fail(E::Name{});
    auto trimmedHost = FormText::trimmed(host);
    if (auto reason = ConnectionDraft::hostError(trimmedHost)) return fail(E::Host{*reason});
    auto trimmedUser = FormText::trimmed(user);
    if (trimmedUser.empty()) return fail(E::UserMissing{});
    if (!remotefs::SMBUserRule::isValid(trimmedUser)) return fail(E::User{});
    auto trimmedPort = FormText::trimmed(port);
    std::optional<int> portNumber;
    if (!trimmedPort.empty()) {
        int value = 0;
        if (!FormText::readPort(trimmedPort, value)) return fail(E::Port{});
        portNumber = value;
    }
    auto validPlaces = PlaceDraft::validated(places, remotefs::ServerKind::smb);
    if (!validPlaces) return fail(E::Place{validPlaces.error()});

    remotefs::SMBProfile profile;
    profile.id = id.value_or(filekitcore::Uuid::random());
    profile.name = std::move(trimmedName);
    profile.host = std::move(trimmedHost);
    profile.user = std::move(trimmedUser);
    profile.port = portNumber;
    profile.savesPassword = savesPassword;
    profile.keychainAccount = keychainAccount;
    return Validated{std::move(profile), std::move(*validPlaces)};
}

}  // namespace zorvik::appshell
