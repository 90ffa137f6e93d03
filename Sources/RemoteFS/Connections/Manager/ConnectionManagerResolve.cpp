// Resolving a connect request: what the request says, checked as ssh would be started with it, and
// what `ssh -G` makes of it (the target requests share by, the known-hosts files, whether host-key
// questions are forced, and the whole way through jump hosts, asked of ssh -G hop by hop).
// Connecting goes on with the entered values when ssh -G fails; the strict form reports that
// failure. A way through jump hosts that cannot be checked is refused in both.

#include "RemoteFS/Connections/Manager/ConnectionManager.h"

#include "Platform/Log.h"
#include "RemoteFS/Connections/JumpChain.h"
#include "RemoteFS/SFTP/SFTPSession.h"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <sstream>

namespace zorvik::remotefs {

using filekitcore::SSHConnectFailure;

namespace {

const platform::Log& connectionsLog() {
    static const platform::Log log("quintaris.zorvik.remotefs", "connections");
    return log;
}

// What a request says before ssh -G is asked.
struct Fields {
    std::string host;
    std::optional<std::string> user;
    std::optional<int> port;
    std::optional<std::string> identityFile;
    std::optional<std::string> jumpHost;
    std::optional<std::string> startPath;
    std::optional<filekitcore::Uuid> profileID;
    std::optional<ProfileTarget> profileTarget;
};

SSHConnectFailure refused(const char* text) { return SSHConnectFailure::sshExited(64, text); }

SSHConnectFailure refusal(SSHInvocationError error) {
    switch (error) {
        case SSHInvocationError::invalidHost: return refused("Zorvik: invalid host");
        case SSHInvocationError::invalidUser: return refused("Zorvik: invalid user");
        case SSHInvocationError::invalidPort: return refused("Zorvik: invalid port");
        case SSHInvocationError::invalidIdentityFile: return refused("Zorvik: invalid key file");
        case SSHInvocationError::invalidJumpHost: return refused("Zorvik: invalid jump host");
    }
    return refused("Zorvik: invalid host");
}

// The home folder of the process's user from the password database.
std::optional<std::string> passwordDatabaseHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    if (!found->pw_dir || found->pw_dir[0] == '\0') return std::nullopt;
    return std::string(found->pw_dir);
}

// Why ssh -G could not give a hop's configuration, for the refusal's message.
JumpChainRefusal unreadableHop(const SSHGFailure& failure, const std::string& hop) {
    using K = SSHGFailure::Kind;
    const auto refused = [&](std::string detail) {
        return JumpChainRefusal{JumpChainRefusal::Kind::unreadable, hop, std::move(detail)};
    };
    switch (failure.kind) {
        case K::cancelled: return {JumpChainRefusal::Kind::cancelled, hop, {}};
        case K::exited: {
            const auto tail = std::string_view(failure.stderrTail);
            const auto lastBreak = tail.rfind('\n');
            return refused(fmt::format("ssh -G: {}", lastBreak == std::string_view::npos ? tail : tail.substr(lastBreak + 1)));
        }
        case K::timedOut: return refused("ssh -G hat nicht rechtzeitig geantwortet");
        case K::spawnFailed: return refused("/usr/bin/ssh ließ sich nicht starten");
        case K::unusable: return refused("ssh -G gab keine brauchbare Ausgabe");
    }
    return refused({});
}

// The target's own list is refused as an entered one would be; the ways of its hops say which.
SSHConnectFailure refusal(const JumpChainRefusal& refused, const std::string& destination) {
    if (refused.kind == JumpChainRefusal::Kind::cancelled) return SSHConnectFailure::cancelledByUser();
    if (refused.kind == JumpChainRefusal::Kind::invalidHop && refused.host == destination)
        return refusal(SSHInvocationError::invalidJumpHost);
    return SSHConnectFailure::sshExited(64, refused.text());
}

std::vector<std::string> spaceSeparated(const std::string& value) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : value) {
        if (c == ' ') {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

}  // namespace

std::string ConnectionManager::localUserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return std::to_string(::geteuid());
    return found->pw_name;
}

std::set<std::string> ConnectionManager::knownHostsFiles(const std::optional<std::string>& value,
                                                         const std::optional<SSHClientIsolation>& isolation) {
    std::vector<std::string> candidates;
    if (value && !value->empty()) {
        candidates = spaceSeparated(*value);
    } else if (isolation) {
        candidates = {isolation->userKnownHostsFile};
    } else {
        candidates = {"~/.ssh/known_hosts", "~/.ssh/known_hosts2"};
    }
    std::set<std::string> files;
    for (auto candidate : candidates) {
        if (candidate.find('\0') != std::string::npos) continue;
        if (candidate == "~" || candidate.starts_with("~/")) {
            const auto home = passwordDatabaseHome();
            if (!home) continue;
            candidate = *home + candidate.substr(1);
        }
        if (candidate.starts_with("/") && candidate.size() <= 4096) files.insert(std::move(candidate));
    }
    return files;
}

std::set<std::string> ConnectionManager::globalKnownHostsFiles(const std::optional<std::string>& value,
                                                               const std::optional<SSHClientIsolation>& isolation) {
    if (value && !value->empty()) {
        auto parts = spaceSeparated(*value);
        return {parts.begin(), parts.end()};
    }
    if (isolation) return {};
    return {"/etc/ssh/ssh_known_hosts", "/etc/ssh/ssh_known_hosts2"};
}

std::optional<SSHClientIsolation> ConnectionManager::invocationIsolation(
    const std::optional<SSHClientIsolation>& isolation, const std::optional<std::string>& sshConfigPath) {
    if (isolation) return isolation;
    auto configFile = SSHClientIsolation::configFileToPass(sshConfigPath, passwordDatabaseHome());
    if (!configFile) return std::nullopt;
    return SSHClientIsolation{std::move(configFile), {}, {}};
}

ConnectionManagerSeams::Environment ConnectionManager::sshGEnvironment() const {
    auto environment = seams_.environment ? seams_.environment() : ConnectionManagerSeams::Environment{};
    for (const char* key : {"SSH_ASKPASS", "SSH_ASKPASS_REQUIRE", "SSH_ASKPASS_PROMPT", "ZVIK_ASKPASS_SOCKET",
                            "ZVIK_ASKPASS_TOKEN"})
        environment.erase(key);
    if (isolation_) environment.erase("SSH_AUTH_SOCK");
    return environment;
}

void ConnectionManager::resolve(const ConnectRequest& request, bool strict, filekitcore::TaskContext context,
                                std::function<void(ResolveResult)> done) {
    const auto fail = [this, &done](SSHConnectFailure failure) {
        later([done, failure = std::move(failure)] { done(std::unexpected(failure)); });
    };

    Fields f;
    const auto fromProfile = [&](const ConnectionProfile& p) {
        f.host = p.host;
        f.user = p.user;
        f.port = p.port;
        if (p.identityFile) f.identityFile = expandTilde(*p.identityFile, tildeHome_);
        f.jumpHost = p.jumpHost;
        f.startPath = p.startDirectory;
    };
    if (const auto* byID = std::get_if<ConnectRequest::Profile>(&request.value)) {
        const auto* p = profile(byID->id);
        if (!p) return fail(refused("Zorvik: unknown profile"));
        fromProfile(*p);
        f.profileID = p->id;
        f.profileTarget = ProfileTarget{p->host, p->user, p->port, p->savesPassword};
    } else if (const auto* unsaved = std::get_if<ConnectRequest::Unsaved>(&request.value)) {
        fromProfile(unsaved->profile);
    } else if (const auto* quick = std::get_if<ConnectRequest::Quick>(&request.value)) {
        f.host = quick->address.host();
        f.user = quick->address.user();
        f.port = quick->address.port();
        f.startPath = quick->address.path();
    } else if (const auto* alias = std::get_if<ConnectRequest::SSHConfigHost>(&request.value)) {
        f.host = alias->alias;
    }

    const std::string fallbackUser = f.user.value_or(localUserName());
    const int fallbackPort = f.port.value_or(22);
    ConnectionTarget fallback{fallbackUser, f.host, fallbackPort, f.jumpHost, std::nullopt, {}, std::nullopt};
    if (f.identityFile) fallback.identityFiles = {*f.identityFile};

    const auto invocation = [&](bool overrideStrict, const ConnectionTarget& target,
                                std::optional<SSHClientIsolation> isolation) {
        return SSHInvocation::make(f.host, f.user, f.port, f.identityFile, f.jumpHost, overrideStrict, target,
                                   std::move(isolation));
    };
    if (auto checked = invocation(false, fallback, std::nullopt); !checked) return fail(refusal(checked.error()));

    auto pointed = invocationIsolation(isolation_, sshConfigPath_);
    std::vector<std::string> isolating;
    if (pointed) isolating = pointed->arguments();
    std::vector<std::string> arguments = isolating;
    arguments.push_back("-G");
    if (f.user) arguments.insert(arguments.end(), {"-l", *f.user});
    if (f.port) arguments.insert(arguments.end(), {"-p", std::to_string(*f.port)});
    if (f.identityFile) arguments.insert(arguments.end(), {"-i", *f.identityFile});
    if (f.jumpHost) arguments.insert(arguments.end(), {"-J", *f.jumpHost});
    arguments.push_back("--");
    arguments.push_back(f.host);

    using Chain = std::expected<std::optional<std::string>, JumpChainRefusal>;
    auto finish = [this, f, strict, fallbackUser, fallbackPort, fallback, pointed, done](
                      std::expected<SSHGConfig, SSHGFailure> config, Chain chain) {
        const auto make = [&](bool overrideStrict, const ConnectionTarget& target,
                              const std::optional<std::string>& jumpHost,
                              SSHHostKeyChecking checking = SSHHostKeyChecking::ask) {
            return SSHInvocation::make(f.host, f.user, f.port, f.identityFile, jumpHost, overrideStrict, target,
                                       pointed, checking);
        };
        if (config) {
            auto target = config->target(fallbackUser, f.host, fallbackPort);
            const auto value = [&](const char* key) -> std::optional<std::string> {
                auto found = config->values.find(key);
                if (found == config->values.end()) return std::nullopt;
                return found->second;
            };
            const bool relaxed = config->relaxesHostKeyChecking();
            // Every jump host's key is checked as the target's is, whatever the hop's own block
            // says: the whole way is passed explicitly, so that the invocation builds every hop
            // itself.
            if (!chain) return done(std::unexpected(refusal(chain.error(), f.host)));
            const auto checking = SSHInvocation::hostKeyCheckingOf(value("stricthostkeychecking").value_or("ask"));
            auto made = make(relaxed, target, *chain, checking);
            if (!made) return done(std::unexpected(refusal(made.error())));
            const auto userFiles = value("userknownhostsfile");
            auto hostKeyFiles = knownHostsFiles(userFiles, isolation_);
            hostKeyFiles.merge(globalKnownHostsFiles(value("globalknownhostsfile"), isolation_));
            filekitcore::RemoteLabel label{target.user, f.host, target.port};
            return done(ResolvedRequest{std::move(target), std::move(*made), std::move(label), f.startPath,
                                        f.profileID, f.profileTarget, knownHostsFiles(userFiles, isolation_),
                                        std::move(hostKeyFiles)});
        }
        const auto& failure = config.error();
        if (failure.kind == SSHGFailure::Kind::cancelled)
            return done(std::unexpected(SSHConnectFailure::cancelledByUser()));
        if (strict) {
            switch (failure.kind) {
                case SSHGFailure::Kind::exited:
                    return done(std::unexpected(SSHConnectFailure::sshExited(failure.code, failure.stderrTail)));
                case SSHGFailure::Kind::spawnFailed:
                    return done(std::unexpected(
                        SSHConnectFailure::sshExited(127, "Zorvik: /usr/bin/ssh could not be started")));
                case SSHGFailure::Kind::timedOut:
                    return done(std::unexpected(SSHConnectFailure::timedOut()));
                case SSHGFailure::Kind::unusable:
                case SSHGFailure::Kind::cancelled:
                    return done(
                        std::unexpected(SSHConnectFailure::sshExited(65, "Zorvik: ssh -G output unusable")));
            }
        }
        connectionsLog().info("ssh -G failed, connecting with the entered values");
        if (!chain) return done(std::unexpected(refusal(chain.error(), f.host)));
        // Without ssh's view of the configuration, host-key questions are forced.
        auto made = make(true, fallback, *chain);
        if (!made) return done(std::unexpected(refusal(made.error())));
        auto userFiles = knownHostsFiles(std::nullopt, isolation_);
        auto hostKeyFiles = userFiles;
        hostKeyFiles.merge(globalKnownHostsFiles(std::nullopt, isolation_));
        done(ResolvedRequest{fallback, std::move(*made), filekitcore::RemoteLabel{fallbackUser, f.host, fallbackPort},
                             f.startPath, f.profileID, f.profileTarget, std::move(userFiles),
                             std::move(hostKeyFiles)});
    };

    offMain(context, [resolver = resolver_.get(), arguments = std::move(arguments), isolating = std::move(isolating),
                      environment = sshGEnvironment(), stop = context.stopToken(), host = f.host, jumpHost = f.jumpHost,
                      finish = std::move(finish)]() mutable -> std::function<void()> {
        auto config = resolver->resolve(arguments, environment, stop);
        Chain chain = std::nullopt;
        if (config || config.error().kind != SSHGFailure::Kind::cancelled) {
            // The way the target's configuration gives (or the entered jump hosts), and the way
            // to each first hop as its own configuration gives it.
            JumpRoute route = config ? JumpRoute::of(*config) : JumpRoute{};
            if (jumpHost) route.proxyJump = jumpHost;
            chain = JumpChain::expand(host, route, [&](const SSHJumpHop& hop, const std::string& text)
                                                       -> std::expected<JumpRoute, JumpChainRefusal> {
                auto hopArguments = isolating;
                hopArguments.push_back("-G");
                if (hop.user) hopArguments.insert(hopArguments.end(), {"-l", *hop.user});
                if (hop.port) hopArguments.insert(hopArguments.end(), {"-p", *hop.port});
                hopArguments.insert(hopArguments.end(), {"--", hop.host});
                auto hopConfig = resolver->resolve(hopArguments, environment, stop);
                if (!hopConfig) return std::unexpected(unreadableHop(hopConfig.error(), text));
                return JumpRoute::of(*hopConfig);
            });
        }
        return [finish = std::move(finish), config = std::move(config), chain = std::move(chain)]() mutable {
            finish(std::move(config), std::move(chain));
        };
    });
}

}  // namespace zorvik::remotefs
