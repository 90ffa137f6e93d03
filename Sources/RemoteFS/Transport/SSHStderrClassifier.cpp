#include "RemoteFS/Transport/SSHStderrClassifier.h"

#include "FileKitCore/Remote/RemoteConnection.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "RemoteFS/Connections/ConnectionTarget.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/ForeignText.h"
#include "RemoteFS/Transport/ChildProcess.h"

#include <unicode/uchar.h>

#include <charconv>
#include <string_view>

namespace zorvik::remotefs {

using filekitcore::HostKeyChange;
using filekitcore::KnownHostsLocation;
using filekitcore::SSHConnectFailure;

namespace {

bool hasWhiteSpace(std::string_view text) {
    const auto codePoints = filekitcore::unicode::codePoints(text);
    if (!codePoints) return true;  // lines are valid UTF-8 after cleaning; anything else is no match
    for (char32_t c : *codePoints)
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) return true;
    return false;
}

// The middle of a whole match of prefix + (.+) + suffix; none when the line is not of that form.
std::optional<std::string_view> between(std::string_view line, std::string_view prefix, std::string_view suffix) {
    if (line.size() <= prefix.size() + suffix.size() || !line.starts_with(prefix) || !line.ends_with(suffix))
        return std::nullopt;
    return line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
}

// First match of `Permission denied \(([^)]*)\)\.`: group 1.
std::optional<std::string> permissionDeniedMethods(std::string_view line) {
    constexpr std::string_view head = "Permission denied (";
    for (auto at = line.find(head); at != std::string_view::npos; at = line.find(head, at + 1)) {
        const auto open = at + head.size();
        const auto close = line.find(')', open);
        if (close == std::string_view::npos) return std::nullopt;  // no later start can close either
        if (close + 1 < line.size() && line[close + 1] == '.') return std::string(line.substr(open, close - open));
    }
    return std::nullopt;
}

// First match of `Could not resolve hostname (.+?): `: group 1.
std::optional<std::string> unresolvedHost(std::string_view line) {
    constexpr std::string_view head = "Could not resolve hostname ";
    for (auto at = line.find(head); at != std::string_view::npos; at = line.find(head, at + 1)) {
        const auto start = at + head.size();
        if (start >= line.size()) return std::nullopt;
        const auto separator = line.find(": ", start + 1);
        if (separator == std::string_view::npos) return std::nullopt;
        return std::string(line.substr(start, separator - start));
    }
    return std::nullopt;
}

// Whole match of `Offending (?:\S+ key|key for IP) in (.+):([0-9]+)`: the file and the line text.
std::optional<std::pair<std::string_view, std::string_view>> offendingEntry(std::string_view line) {
    constexpr std::string_view head = "Offending ";
    if (!line.starts_with(head)) return std::nullopt;
    std::string_view rest = line.substr(head.size());
    std::optional<std::string_view> location;
    // \S+ can only end where a space follows, so it is the first run of non-space characters.
    const auto space = rest.find(' ');
    if (space != std::string_view::npos && space > 0 && !hasWhiteSpace(rest.substr(0, space)) &&
        rest.substr(space).starts_with(" key in "))
        location = rest.substr(space + std::string_view(" key in ").size());
    else if (rest.starts_with("key for IP in "))
        location = rest.substr(std::string_view("key for IP in ").size());
    if (!location) return std::nullopt;
    const auto colon = location->rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == location->size()) return std::nullopt;
    const auto digits = location->substr(colon + 1);
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    return std::pair{location->substr(0, colon), digits};
}

void appendCleaned(std::vector<std::string>& out, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        std::string shown = ForeignText::shown(line, RemoteFSLimits::maxStderrBytes);
        if (!shown.empty()) out.push_back(std::move(shown));
    }
}

}  // namespace

TransportTermination SSHStderrClassifier::termination(std::int32_t exitCode, const Lines& stderrBeforeOutput,
                                                      const Lines& stderrAfterOutput, bool weSentEOF,
                                                      const ConnectionTarget& target) {
    if (exitCode == 0)
        return weSentEOF ? TransportTermination::clean() : TransportTermination::failed(SSHConnectFailure::connectionClosed());
    Lines lines;
    appendCleaned(lines, stderrBeforeOutput);
    const std::size_t earlyCount = lines.size();
    appendCleaned(lines, stderrAfterOutput);
    if (exitCode == 255) return TransportTermination::failed(classify255(lines, earlyCount, target));
    return TransportTermination::failed(SSHConnectFailure::sshExited(exitCode, ChildProcess::tail(lines)));
}

SSHConnectFailure SSHStderrClassifier::classify255(const Lines& lines, std::size_t earlyCount,
                                                   const ConnectionTarget& target) {
    std::size_t considered = lines.size();
    bool disconnected = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].contains("Received disconnect from")) {
            considered = i;
            disconnected = true;
            break;
        }
    }
    const Lines consideredLines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(considered));
    const std::size_t early = std::min(earlyCount, considered);
    const Lines earlyLines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(early));
    const auto anyEarly = [&](std::string_view text) {
        return std::any_of(earlyLines.begin(), earlyLines.end(), [&](const std::string& l) { return l.contains(text); });
    };

    if (anyEarly("REMOTE HOST IDENTIFICATION HAS CHANGED")) {
        if (auto change = hostKeyChange(earlyLines, target)) return SSHConnectFailure::hostKeyChanged(std::move(*change));
        return SSHConnectFailure::sshExited(255, ChildProcess::tail(lines));
    }
    if (anyEarly("Host key verification failed.")) return SSHConnectFailure::hostKeyRejected();
    for (const auto& line : earlyLines)
        if (auto methods = permissionDeniedMethods(line)) return SSHConnectFailure::authenticationFailed(std::move(*methods));
    if (auto failure = otherFailure(consideredLines)) return std::move(*failure);
    if (disconnected) return SSHConnectFailure::connectionClosed();
    return SSHConnectFailure::sshExited(255, ChildProcess::tail(lines));
}

std::optional<SSHConnectFailure> SSHStderrClassifier::otherFailure(const Lines& lines) {
    const auto any = [&](auto predicate) { return std::any_of(lines.begin(), lines.end(), predicate); };
    const auto anyContains = [&](std::initializer_list<std::string_view> texts) {
        return any([&](const std::string& line) {
            return std::any_of(texts.begin(), texts.end(), [&](std::string_view t) { return line.contains(t); });
        });
    };
    for (const auto& line : lines)
        if (auto host = unresolvedHost(line)) return SSHConnectFailure::hostNotFound(std::move(*host));
    if (anyContains({"subsystem request failed"})) return SSHConnectFailure::sftpSubsystemUnavailable();
    if (anyContains({"Connection refused"})) return SSHConnectFailure::connectionRefused();
    if (anyContains({"Operation timed out", "Connection timed out", "Timeout, server"})) return SSHConnectFailure::timedOut();
    if (any([](const std::string& line) { return line.starts_with("Connection to ") && line.ends_with(" timed out"); }))
        return SSHConnectFailure::timedOut();
    if (anyContains({"No route to host"})) return SSHConnectFailure::hostUnreachable();
    if (anyContains({"Network is unreachable"})) return SSHConnectFailure::networkUnreachable();
    if (anyContains({"Connection closed by", "Connection reset by", "closed by remote host", "Disconnected from"}))
        return SSHConnectFailure::connectionClosed();
    return std::nullopt;
}

std::optional<HostKeyChange> SSHStderrClassifier::hostKeyChange(const Lines& lines, const ConnectionTarget& target) {
    std::optional<std::string> hostName;
    std::string keyType;
    std::string fingerprint;
    std::vector<KnownHostsLocation> offending;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (auto type = between(line, "The fingerprint for the ", " key sent by the remote host is");
            type && !hasWhiteSpace(*type)) {
            keyType = std::string(*type);
            if (i + 1 < lines.size()) {
                std::string_view next = lines[i + 1];
                if (next.ends_with('.')) next.remove_suffix(1);
                fingerprint = std::string(next);
            }
        } else if (auto host = between(line, "Host key for ", " has changed and you have requested strict checking.")) {
            hostName = std::string(*host);
        } else if (auto entry = offendingEntry(line)) {
            std::int64_t number = 0;
            const auto [end, error] = std::from_chars(entry->second.data(), entry->second.data() + entry->second.size(), number);
            if (error == std::errc() && end == entry->second.data() + entry->second.size())
                offending.push_back({std::string(entry->first), number});
        }
    }
    auto entryHost = entryName(hostName, target);
    if (!entryHost) return std::nullopt;
    HostKeyChange change;
    change.host = std::move(entryHost->first);
    change.port = entryHost->second;
    change.keyType = std::move(keyType);
    change.newFingerprint = std::move(fingerprint);
    change.offending = std::move(offending);
    return change;
}

std::optional<std::pair<std::string, int>> SSHStderrClassifier::entryName(const std::optional<std::string>& name,
                                                                          const ConnectionTarget& target) {
    if (!name) return std::nullopt;
    std::vector<std::pair<std::string, std::pair<std::string, int>>> candidates;
    if (target.hostKeyAlias) candidates.push_back({*target.hostKeyAlias, {*target.hostKeyAlias, 22}});
    candidates.push_back({target.port == 22 ? target.hostname : "[" + target.hostname + "]:" + std::to_string(target.port),
                          {target.hostname, target.port}});
    for (const auto& [text, entry] : candidates)
        if (text == *name) return entry;
    constexpr std::size_t cut = 200;  // ssh cuts host names in this message at 200 bytes
    if (name->size() >= cut)
        for (const auto& [text, entry] : candidates)
            if (std::string_view(text).substr(0, cut) == *name) return entry;
    return std::nullopt;
}

}  // namespace zorvik::remotefs
