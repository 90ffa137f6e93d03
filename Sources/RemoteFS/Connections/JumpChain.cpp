#include "RemoteFS/Connections/JumpChain.h"

#include "RemoteFS/Connections/SSHConfigResolver.h"
#include "RemoteFS/RemoteFSLimits.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace zorvik::remotefs {

namespace {

using Hops = std::expected<std::vector<std::string>, JumpChainRefusal>;

std::unexpected<JumpChainRefusal> refusal(JumpChainRefusal::Kind kind, std::string host, std::string detail = {}) {
    return std::unexpected(JumpChainRefusal{kind, std::move(host), std::move(detail)});
}

std::vector<std::string> split(std::string_view text, std::string_view separators) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find_first_of(separators, start);
        const auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!part.empty()) parts.emplace_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// Reads the hops of one way to a host: a list and, before its first hop, the way to that hop.
class Expander {
public:
    Expander(const JumpChain::AskRoute& ask, std::string destination)
        : ask_(ask), destination_(std::move(destination)) {}

    Hops route(const JumpRoute& route, const std::string& owner) {
        if (route.proxyJump) return list(*route.proxyJump, owner);
        if (route.proxyCommand) {
            auto jump = JumpChain::plainJump(*route.proxyCommand);
            if (!jump) return refusal(JumpChainRefusal::Kind::proxyCommand, owner, *route.proxyCommand);
            return list(*jump, owner);
        }
        return std::vector<std::string>{};
    }

private:
    static constexpr auto maxHops = static_cast<std::size_t>(RemoteFSLimits::maxJumpHops);

    // ssh reaches every hop of a list after the first through the hops before it, whatever its
    // own block says; only the first is reached by its own way.
    Hops list(const std::string& hops, const std::string& owner) {
        if (!SSHInvocation::isValidJumpHost(hops)) return refusal(JumpChainRefusal::Kind::invalidHop, owner, hops);
        const auto texts = split(hops, ",");
        const auto parsed = SSHInvocation::jumpHops(hops);
        auto result = hop(parsed.front(), texts.front());
        if (!result) return result;
        result->insert(result->end(), texts.begin() + 1, texts.end());
        if (result->size() > maxHops) return refusal(JumpChainRefusal::Kind::tooManyHops, destination_);
        return result;
    }

    Hops hop(const SSHJumpHop& part, const std::string& text) {
        if (const auto seen = std::ranges::find(path_, text); seen != path_.end()) {
            std::string around;
            for (auto it = seen; it != path_.end(); ++it) around += *it + " → ";
            return refusal(JumpChainRefusal::Kind::loop, text, around + text);
        }
        if (path_.size() >= maxHops) return refusal(JumpChainRefusal::Kind::tooManyHops, destination_);
        auto asked = ask_(part, text);
        if (!asked) return std::unexpected(asked.error());
        path_.push_back(text);
        auto before = route(*asked, text);
        path_.pop_back();
        if (!before) return before;
        before->push_back(text);
        if (before->size() > maxHops) return refusal(JumpChainRefusal::Kind::tooManyHops, destination_);
        return before;
    }

    const JumpChain::AskRoute& ask_;
    std::string destination_;
    std::vector<std::string> path_;  // the hops whose way is being read, outermost first
};

// A word of a plain command that ssh would take as it stands: no "%" token of its own.
bool literal(std::string_view word) { return !word.empty() && word.find('%') == std::string_view::npos; }

}  // namespace

JumpRoute JumpRoute::of(const SSHGConfig& config) {
    const auto unlessNone = [&](const char* key) -> std::optional<std::string> {
        const auto found = config.values.find(key);
        if (found == config.values.end() || found->second == "none") return std::nullopt;
        return found->second;
    };
    return {unlessNone("proxyjump"), unlessNone("proxycommand")};
}

std::string JumpChainRefusal::text() const {
    using K = Kind;
    switch (kind) {
        case K::proxyCommand:
            return fmt::format("Zorvik: „{}“ wird über einen ProxyCommand erreicht, der kein einfaches „ssh -W %h:%p "
                               "Rechner“ ist; ob dabei jeder Server-Schlüssel geprüft wird, kann Zorvik nicht sehen. "
                               "Tragen Sie den Sprungrechner als ProxyJump ein.",
                               host);
        case K::loop: return fmt::format("Zorvik: Die Sprungrechner bilden eine Schleife: {}.", detail);
        case K::tooManyHops:
            return fmt::format("Zorvik: Der Weg zu „{}“ führt über mehr als {} Sprungrechner.", host,
                               RemoteFSLimits::maxJumpHops);
        case K::invalidHop: return fmt::format("Zorvik: Der Sprungrechner „{}“ für „{}“ ist ungültig.", detail, host);
        case K::unreadable:
            if (detail.empty())
                return fmt::format("Zorvik: Die ssh-Einstellungen des Sprungrechners „{}“ ließen sich nicht lesen.", host);
            return fmt::format("Zorvik: Die ssh-Einstellungen des Sprungrechners „{}“ ließen sich nicht lesen ({}).",
                               host, detail);
        case K::cancelled: return "Zorvik: Verbindung abgebrochen.";
    }
    return {};
}

std::expected<std::optional<std::string>, JumpChainRefusal> JumpChain::expand(const std::string& destination,
                                                                             const JumpRoute& target,
                                                                             const AskRoute& ask) {
    Expander expander(ask, destination);
    auto hops = expander.route(target, destination);
    if (!hops) return std::unexpected(hops.error());
    if (hops->empty()) return std::nullopt;
    std::string list;
    for (const auto& hop : *hops) list += (list.empty() ? "" : ",") + hop;
    return list;
}

std::optional<std::string> JumpChain::plainJump(std::string_view command) {
    const auto words = split(command, " \t");
    std::size_t i = 0;
    if (i < words.size() && words[i] == "exec") ++i;
    if (i >= words.size() || (words[i] != "ssh" && words[i] != SSHInvocation::executable)) return std::nullopt;
    bool forwards = false;
    std::optional<std::string> user, port, destination;
    for (++i; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool hasValue = i + 1 < words.size();
        if (word == "-W" && hasValue && (words[i + 1] == "%h:%p" || words[i + 1] == "[%h]:%p")) {
            forwards = true;
            ++i;
        } else if (word == "-W%h:%p" || word == "-W[%h]:%p") {
            forwards = true;
        } else if (word == "-q") {
        } else if (word == "-l" && hasValue && !user && literal(words[i + 1])) {
            user = words[++i];
        } else if (word == "-p" && hasValue && !port && literal(words[i + 1])) {
            port = words[++i];
        } else if (word == "--" && i + 2 == words.size() && !destination) {
            destination = words[++i];
        } else if (!word.starts_with('-') && !destination) {
            destination = word;
        } else {
            return std::nullopt;
        }
    }
    if (!forwards || !destination || !literal(*destination)) return std::nullopt;
    std::string host = *destination;
    if (const auto at = host.find('@'); at != std::string::npos) {
        if (user) return std::nullopt;
        user = host.substr(0, at);
        host = host.substr(at + 1);
    }
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    std::string hop = (user ? *user + "@" : "") + host + (port ? ":" + *port : "");
    if (!SSHInvocation::isValidJumpHost(hop) || hop.find(',') != std::string::npos) return std::nullopt;
    return hop;
}

}  // namespace zorvik::remotefs
