#include "RemoteFS/Transport/SSHInvocation.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/Environment.h"
#include "RemoteFS/RemoteFSLimits.h"

#include <fmt/format.h>
#include <filesystem>
#include <system_error>
#include <unicode/uchar.h>

namespace zorvik::remotefs {

namespace {

constexpr std::u32string_view shellCharacters = U"$(){}`|&<>'\";\\";

// True when the text is valid UTF-8, does not begin with "-", and no code point is white space,
// a control or format character, a shell character or one of `forbidden`.
bool isSafeArgument(std::string_view text, std::int64_t maxBytes, std::u32string_view forbidden) {
    if (text.empty() || static_cast<std::int64_t>(text.size()) > maxBytes || text.front() == '-') return false;
    const auto codePoints = filekitcore::unicode::codePoints(text);
    if (!codePoints) return false;
    for (char32_t c : *codePoints) {
        if (shellCharacters.find(c) != std::u32string_view::npos || forbidden.find(c) != std::u32string_view::npos)
            return false;
        const auto scalar = static_cast<UChar32>(c);
        const auto type = u_charType(scalar);
        if (u_isUWhiteSpace(scalar) || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return false;
    }
    return true;
}

// ":" and one to five ASCII digits with a value from 1 to 65535.
bool isValidPortSuffix(std::string_view suffix) {
    if (suffix.size() < 2 || suffix.size() > 6 || suffix.front() != ':') return false;
    int value = 0;
    for (char c : suffix.substr(1)) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

bool isValidJumpPart(std::string_view part) {
    std::string_view host = part;
    if (const auto at = part.find('@'); at != std::string_view::npos) {
        if (!SSHInvocation::isValidUser(part.substr(0, at))) return false;
        host = part.substr(at + 1);
    }
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        for (char c : host.substr(1, close - 1)) {
            const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!hex && c != ':' && c != '.') return false;
        }
        const auto rest = host.substr(close + 1);
        return rest.empty() || isValidPortSuffix(rest);
    }
    if (const auto colon = host.find(':'); colon != std::string_view::npos)
        return SSHInvocation::isValidHost(host.substr(0, colon)) && isValidPortSuffix(host.substr(colon));
    return SSHInvocation::isValidHost(host);
}

void addOption(std::vector<std::string>& arguments, std::string option) {
    arguments.emplace_back("-o");
    arguments.push_back(std::move(option));
}

// One argument for the shell that runs a proxy command, in single quotes, with every "%" doubled
// so that ssh's own expansion of the command gives it back unchanged.
std::string commandWord(std::string_view argument) {
    std::string word = "'";
    for (const char c : argument) {
        if (c == '\'') word += "'\\''";
        else if (c == '%') word += "%%";
        else word += c;
    }
    return word + "'";
}

}  // namespace

std::vector<std::string> SSHClientIsolation::arguments() const {
    std::vector<std::string> result;
    if (configFile) {
        result.emplace_back("-F");
        result.push_back(*configFile);
    }
    if (!userKnownHostsFile.empty()) addOption(result, "UserKnownHostsFile=" + userKnownHostsFile);
    for (const auto& option : extraOptions) addOption(result, option);
    return result;
}

std::optional<std::string> SSHClientIsolation::configFileToPass(const std::optional<std::string>& listed,
                                                                const std::optional<std::string>& accountHome) {
    namespace fs = std::filesystem;
    if (!listed || listed->empty()) return std::nullopt;
    std::error_code error;
    if (!fs::is_regular_file(*listed, error)) return std::nullopt;
    if (accountHome && !accountHome->empty()) {
        const fs::path own = fs::path(*accountHome) / ".ssh" / "config";
        if (fs::path(*listed).lexically_normal() == own.lexically_normal()) return std::nullopt;
        if (fs::equivalent(*listed, own, error) && !error) return std::nullopt;
    }
    return listed;
}

const std::vector<std::string>& SSHInvocation::fixedOptions() {
    static const std::vector<std::string> options = [] {
        std::vector<std::string> o{"-e", "none"};
        for (const char* option : {"ForkAfterAuthentication=no", "StdinNull=no", "RequestTTY=no", "RemoteCommand=none",
                                   "PermitLocalCommand=no", "ClearAllForwardings=yes", "ForwardAgent=no",
                                   "ForwardX11=no", "Tunnel=no", "ControlMaster=no", "ControlPath=none",
                                   "VisualHostKey=no", "LogLevel=ERROR"})
            addOption(o, option);
        addOption(o, fmt::format("ConnectTimeout={}", RemoteFSLimits::sshConnectTimeoutSeconds));
        addOption(o, fmt::format("ServerAliveInterval={}", RemoteFSLimits::serverAliveIntervalSeconds));
        addOption(o, fmt::format("ServerAliveCountMax={}", RemoteFSLimits::serverAliveCountMax));
        return o;
    }();
    return options;
}

std::expected<SSHInvocation, SSHInvocationError> SSHInvocation::make(
    std::string destination, std::optional<std::string> user, std::optional<int> port,
    std::optional<std::string> identityFile, std::optional<std::string> jumpHost, bool overrideStrictHostKeyChecking,
    ConnectionTarget target, std::optional<SSHClientIsolation> isolation, SSHHostKeyChecking hostKeyChecking) {
    if (!isValidHost(destination)) return std::unexpected(SSHInvocationError::invalidHost);
    if (user && !isValidUser(*user)) return std::unexpected(SSHInvocationError::invalidUser);
    if (port && (*port < 1 || *port > 65535)) return std::unexpected(SSHInvocationError::invalidPort);
    if (identityFile) {
        auto resolved = resolvedIdentityFile(*identityFile);
        if (!resolved) return std::unexpected(SSHInvocationError::invalidIdentityFile);
        identityFile = std::move(resolved);
    }
    if (jumpHost && !isValidJumpHost(*jumpHost)) return std::unexpected(SSHInvocationError::invalidJumpHost);
    SSHInvocation invocation;
    invocation.destination_ = std::move(destination);
    invocation.user_ = std::move(user);
    invocation.port_ = port;
    invocation.identityFile_ = std::move(identityFile);
    invocation.jumpHost_ = std::move(jumpHost);
    invocation.overrideStrictHostKeyChecking_ = overrideStrictHostKeyChecking;
    invocation.hostKeyChecking_ = hostKeyChecking;
    invocation.isolation_ = std::move(isolation);
    invocation.target_ = std::move(target);
    return invocation;
}

std::vector<std::string> SSHInvocation::arguments() const {
    std::vector<std::string> result = hostArguments();
    // The fixed options follow the isolation's.
    const auto isolating = static_cast<std::ptrdiff_t>(isolation_ ? isolation_->arguments().size() : 0);
    const auto& fixed = fixedOptions();
    result.insert(result.begin() + isolating, fixed.begin(), fixed.end());
    result.insert(result.end(), {"-s", "--", destination_, "sftp"});
    return result;
}

std::vector<std::string> SSHInvocation::hostArguments() const {
    std::vector<std::string> result;
    if (isolation_) result = isolation_->arguments();
    if (overrideStrictHostKeyChecking_) addOption(result, "StrictHostKeyChecking=ask");
    if (user_) result.insert(result.end(), {"-l", *user_});
    if (port_) result.insert(result.end(), {"-p", std::to_string(*port_)});
    if (identityFile_) result.insert(result.end(), {"-i", *identityFile_});
    addOption(result, "ProxyCommand=" + jumpProxyCommand().value_or("none"));
    return result;
}

std::string_view SSHInvocation::hopHostKeyChecking() const {
    if (overrideStrictHostKeyChecking_) return "ask";
    switch (hostKeyChecking_) {
        case SSHHostKeyChecking::ask: return "ask";
        case SSHHostKeyChecking::yes: return "yes";
        case SSHHostKeyChecking::acceptNew: return "accept-new";
    }
    return "ask";
}

SSHHostKeyChecking SSHInvocation::hostKeyCheckingOf(std::string_view value) {
    const std::string lower = filekitcore::unicode::lowercased(value);
    if (lower == "yes" || lower == "true") return SSHHostKeyChecking::yes;
    if (lower == "accept-new") return SSHHostKeyChecking::acceptNew;
    return SSHHostKeyChecking::ask;
}

std::optional<std::string> SSHInvocation::jumpProxyCommand() const {
    // ssh's own -J would start each hop with that hop's configuration, which may accept its key
    // unasked and write it to the known hosts: every hop is checked as the target is.
    if (!jumpHost_) return std::nullopt;
    const std::string checking = "StrictHostKeyChecking=" + std::string(hopHostKeyChecking());
    std::optional<std::string> command;
    for (const auto& hop : jumpHops(*jumpHost_)) {
        std::vector<std::string> words{executable};
        if (isolation_) {
            auto isolating = isolation_->arguments();
            words.insert(words.end(), isolating.begin(), isolating.end());
        }
        const auto& fixed = fixedOptions();
        words.insert(words.end(), fixed.begin(), fixed.end());
        addOption(words, checking);
        if (hop.user) words.insert(words.end(), {"-l", *hop.user});
        if (hop.port) words.insert(words.end(), {"-p", *hop.port});
        // The hops before this one carry it, each with the same options; the first goes straight
        // to its host, whatever its configuration block would route it through.
        addOption(words, "ProxyCommand=" + command.value_or("none"));
        std::string line;
        for (const auto& word : words) line += commandWord(word) + " ";
        // Left for the ssh that runs this command to fill in: the next hop (or the destination).
        line += "-W '[%h]:%p' -- " + commandWord(hop.host);
        command = std::move(line);
    }
    return command;
}

SSHInvocation::Environment SSHInvocation::environment(const Environment& base, const AskpassEnvironment& askpass) const {
    Environment result = base;
    result.erase("SSH_ASKPASS_PROMPT");
    result["SSH_ASKPASS"] = askpass.helper;
    result["SSH_ASKPASS_REQUIRE"] = "force";
    result["ZVIK_ASKPASS_SOCKET"] = askpass.socketPath;
    result["ZVIK_ASKPASS_TOKEN"] = askpass.token;
    // ssh runs a proxy command with the user's shell; the quoting of the built one is sh's.
    if (jumpProxyCommand()) result["SHELL"] = "/bin/sh";
    return result;
}

bool SSHInvocation::isValidHost(std::string_view host) {
    return isSafeArgument(host, RemoteFSLimits::maxHostBytes, U",/@");
}

bool SSHInvocation::isValidUser(std::string_view user) {
    return isSafeArgument(user, RemoteFSLimits::maxUserBytes, U"@:");
}

bool SSHInvocation::isValidJumpHost(std::string_view jumpHosts) {
    if (jumpHosts.empty() || static_cast<std::int64_t>(jumpHosts.size()) > RemoteFSLimits::maxAddressBytes)
        return false;
    std::size_t start = 0;
    for (;;) {
        const auto comma = jumpHosts.find(',', start);
        const auto part = jumpHosts.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!isValidJumpPart(part)) return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

std::vector<SSHJumpHop> SSHInvocation::jumpHops(std::string_view list) {
    std::vector<SSHJumpHop> hops;
    std::size_t start = 0;
    for (;;) {
        const auto comma = list.find(',', start);
        std::string_view part = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        SSHJumpHop hop;
        if (const auto at = part.find('@'); at != std::string_view::npos) {
            hop.user = std::string(part.substr(0, at));
            part = part.substr(at + 1);
        }
        std::string_view host = part;
        std::string_view port;
        if (part.starts_with('[')) {
            const auto close = part.find(']');
            host = part.substr(1, close - 1);
            port = part.substr(close + 1);
        } else if (const auto colon = part.find(':'); colon != std::string_view::npos) {
            host = part.substr(0, colon);
            port = part.substr(colon);
        }
        hop.host = std::string(host);
        if (!port.empty()) hop.port = std::string(port.substr(1));
        hops.push_back(std::move(hop));
        if (comma == std::string_view::npos) return hops;
        start = comma + 1;
    }
}

std::optional<std::string> SSHInvocation::resolvedIdentityFile(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string result(path);
    if (path == "~" || path.starts_with("~/")) {
        auto home = platform::realUserHome();
        if (!home) return std::nullopt;
        result = *home + std::string(path.substr(1));
    }
    if (!result.starts_with('/') || static_cast<std::int64_t>(result.size()) > RemoteFSLimits::maxPathBytes)
        return std::nullopt;
    return result;
}

}  // namespace zorvik::remotefs

std::size_t std::hash<zorvik::remotefs::SSHInvocation>::operator()(
    const zorvik::remotefs::SSHInvocation& i) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    hashField(seed, i.destination_);
    hashField(seed, i.user_);
    hashField(seed, i.port_);
    hashField(seed, i.identityFile_);
    hashField(seed, i.jumpHost_);
    hashField(seed, i.overrideStrictHostKeyChecking_);
    hashField(seed, static_cast<int>(i.hostKeyChecking_));
    hashField(seed, i.isolation_.has_value());
    if (i.isolation_) {
        hashField(seed, i.isolation_->configFile);
        hashField(seed, i.isolation_->userKnownHostsFile);
        for (const auto& option : i.isolation_->extraOptions) hashField(seed, option);
    }
    hashField(seed, i.target_);
    return seed;
}

std::size_t std::hash<zorvik::remotefs::AskpassEnvironment>::operator()(
    const zorvik::remotefs::AskpassEnvironment& a) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    hashField(seed, a.helper);
    hashField(seed, a.socketPath);
    hashField(seed, a.token);
    return seed;
}
