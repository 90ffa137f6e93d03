#include "AppShell/Connect/Window/ConnectionDraft.h"

#include "AppShell/Connect/Window/FormText.h"

#include <cstring>

namespace zorvik::appshell {

using filekitcore::ServerPathMapEntry;
using filekitcore::ServerPathMapRules;
using remotefs::QuickConnectAddress;
using remotefs::QuickConnectAddressError;

namespace connection_draft_detail {

constexpr std::size_t kMaxNameCharacters = 100;
constexpr std::size_t kMaxPathBytes = 4096;
constexpr const char* kProbeHost = "zorv-probe";

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace connection_draft_detail

std::string message(const QuickConnectAddressError& error) { return FormText::localized(std::string(error.text()).c_str()); }

std::string ConnectionFieldError::message(ServerPathMapRules::Reason reason) {
    using R = ServerPathMapRules::Reason;
    switch (reason) {
        case R::notAbsolute: return FormText::localized("Ordner auf dem Server: Der Pfad muss mit / beginnen.");
        case R::notNormalized:
            return FormText::localized(
                "Ordner auf dem Server: Der Pfad darf nicht auf / enden und keine Teile . oder .. enthalten.");
        case R::forbiddenCharacter:
            return FormText::localized(
                "Ordner auf dem Server: Der Pfad enthält ein Zeichen, das nicht erlaubt ist (NUL oder Zeilenumbruch).");
        case R::edgeWhitespace:
            return FormText::localized("Ordner auf dem Server: Der Pfad beginnt oder endet mit einem Leerzeichen.");
        case R::tooLong: return FormText::localized("Ordner auf dem Server: Der Pfad ist zu lang (höchstens 1.024 Byte).");
        case R::duplicate:
            return FormText::localized("Ordner auf dem Server: Dieser Ordner in Zorvik steht schon in einer anderen Zeile.");
        case R::tooMany: return FormText::localized("Ordner auf dem Server: Es sind höchstens 64 Zeilen möglich.");
    }
    return FormText::localized("Ordner auf dem Server: Der Pfad muss mit / beginnen.");
}

std::string ConnectionFieldError::message() const {
    struct Visitor {
        std::string operator()(const Name&) const {
            return FormText::localized("Der Name ist zu lang oder enthält Steuerzeichen.");
        }
        std::string operator()(const Host&) const { return FormText::localized("Der Rechnername ist ungültig."); }
        std::string operator()(const User&) const { return FormText::localized("Der Benutzername ist ungültig."); }
        std::string operator()(const Port&) const {
            return FormText::localized("Der Port muss zwischen 1 und 65535 liegen.");
        }
        std::string operator()(const StartDirectory&) const { return FormText::localized("Der Startordner ist ungültig."); }
        std::string operator()(const IdentityFile&) const {
            return FormText::localized("Die Schlüsseldatei ist ungültig.");
        }
        std::string operator()(const JumpHost&) const {
            return FormText::localized(
                "Der Sprung-Server ist ungültig (Form [benutzer@]rechner[:port], mehrere mit Komma).");
        }
        std::string operator()(const PathMap& p) const { return ConnectionFieldError::message(p.issue.reason); }
    };
    return std::visit(Visitor{}, value);
}

ConnectionDraft::ConnectionDraft(const remotefs::ConnectionProfile& profile)
    : id(profile.id),
      name(profile.name),
      host(profile.host),
      user(profile.user.value_or("")),
      port(profile.port ? std::to_string(*profile.port) : std::string()),
      startDirectory(profile.startDirectory.value_or("")),
      identityFile(profile.identityFile.value_or("")),
      jumpHost(profile.jumpHost.value_or("")),
      savesPassword(profile.savesPassword),
      keychainAccount(profile.keychainAccount) {
    pathMap.reserve(profile.pathMap.size());
    for (const auto& entry : profile.pathMap) pathMap.push_back(PathMapRow{filekitcore::Uuid::random(), entry.zorvik, entry.server});
}

bool ConnectionDraft::hasControl(std::string_view text) { return FormText::hasControl(text); }

std::optional<QuickConnectAddressError> ConnectionDraft::hostError(std::string_view host) {
    if (host.empty()) return QuickConnectAddressError::of(QuickConnectAddressError::Kind::empty);
    auto invalid = QuickConnectAddressError::of(QuickConnectAddressError::Kind::invalidHost);
    auto parsed = QuickConnectAddress::parse(host);
    if (!parsed) return invalid;
    if (parsed->user() || parsed->port() || parsed->path()) return invalid;
    if (parsed->host() != host) return invalid;
    return std::nullopt;
}

bool ConnectionDraft::isValidUser(std::string_view user) {
    if (user.find('@') != std::string_view::npos) return false;
    auto parsed = QuickConnectAddress::parse(std::string(user) + "@" + connection_draft_detail::kProbeHost);
    return parsed && parsed->user() && *parsed->user() == user && parsed->host() == connection_draft_detail::kProbeHost && !parsed->port() &&
           !parsed->path();
}

std::optional<std::vector<std::string>> ConnectionDraft::jumpParts(std::string_view list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto comma = list.find(',', start);
        auto piece = FormText::trimmed(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (piece.empty() || piece.find("://") != std::string::npos) return std::nullopt;
        auto parsed = QuickConnectAddress::parse(piece);
        if (!parsed || parsed->path()) return std::nullopt;
        parts.push_back(std::move(piece));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return parts;
}

std::expected<remotefs::ConnectionProfile, ConnectionFieldError> ConnectionDraft::validated() const {
    using E = ConnectionFieldError;
    auto fail = [](E::Value v) { return std::unexpected(E{std::move(v)}); };

    auto trimmedName = FormText::trimmed(name);
    if (FormText::characterCount(trimmedName) > connection_draft_detail::kMaxNameCharacters || hasControl(trimmedName)) return fail(E::Name{});

    auto trimmedHost = FormText::trimmed(host);
    if (auto reason = hostError(trimmedHost)) return fail(E::Host{*reason});

    auto trimmedUser = FormText::trimmed(user);
    if (!trimmedUser.empty() && !isValidUser(trimmedUser)) return fail(E::User{});

    auto trimmedPort = FormText::trimmed(port);
    std::optional<int> portNumber;
    if (!trimmedPort.empty()) {
        int value = 0;
        if (!FormText::readPort(trimmedPort, value)) return fail(E::Port{});
        portNumber = value;
    }

    auto trimmedStart = FormText::trimmed(startDirectory);
    if (trimmedStart.size() > connection_draft_detail::kMaxPathBytes || connection_draft_detail::hasNul(trimmedStart)) return fail(E::StartDirectory{});

    auto trimmedKey = FormText::trimmed(identityFile);
    if (trimmedKey.size() > connection_draft_detail::kMaxPathBytes || connection_draft_detail::hasNul(trimmedKey) || hasControl(trimmedKey)) return fail(E::IdentityFile{});

    auto trimmedJump = FormText::trimmed(jumpHost);
    std::optional<std::string> jump;
    if (!trimmedJump.empty()) {
        auto parts = jumpParts(trimmedJump);
        if (!parts) return fail(E::JumpHost{});
        std::string joined;
        for (const auto& part : *parts) {
            if (!joined.empty()) joined += ',';
            joined += part;
        }
        jump = std::move(joined);
    }

    // Blank rows are left out; an issue names the row of the draft's own table.
    std::vector<ServerPathMapEntry> entries;
    std::vector<std::size_t> draftIndex;
    for (std::size_t i = 0; i < pathMap.size(); ++i) {
        if (pathMap[i].zorvik.empty() && pathMap[i].server.empty()) continue;
        entries.push_back(ServerPathMapEntry{pathMap[i].zorvik, pathMap[i].server});
        draftIndex.push_back(i);
    }
    if (auto issue = ServerPathMapRules::firstIssue(entries)) {
        auto translated = *issue;
        translated.row = issue->row < draftIndex.size() ? draftIndex[issue->row] : pathMap.size();
        return fail(E::PathMap{translated});
    }

    remotefs::ConnectionProfile profile;
    profile.id = id.value_or(filekitcore::Uuid::random());
    profile.name = std::move(trimmedName);
    profile.host = std::move(trimmedHost);
    profile.user = connection_draft_detail::nonEmpty(std::move(trimmedUser));
    profile.port = portNumber;
    profile.startDirectory = connection_draft_detail::nonEmpty(std::move(trimmedStart));
    profile.identityFile = connection_draft_detail::nonEmpty(std::move(trimmedKey));
    profile.jumpHost = std::move(jump);
    profile.savesPassword = savesPassword;
    profile.keychainAccount = keychainAccount;
    profile.pathMap = std::move(entries);
    return profile;
}

}  // namespace zorvik::appshell
