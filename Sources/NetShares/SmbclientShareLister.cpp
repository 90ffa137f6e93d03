#include "NetShares/ShareListing.h"

#include "FileKitCore/Remote/NetShareLimits.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/Log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stop_token>
#include <thread>

namespace zorvik::netshares {

using filekitcore::SecretBytes;

namespace {

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Moves a descriptor above the standard three and descriptor 3, close-on-exec.
int highDescriptor(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

const platform::Log& sharesLog() {
    static const platform::Log log("quintaris.zorvik.netshares", "shares");
    return log;
}

}  // namespace

SmbclientShareLister::SmbclientShareLister(PasswordLookup lookup, filekitcore::Clock& clock)
    : port(filekitcore::NetShareLimits::active().defaultSMBPort), lookup_(std::move(lookup)) {
    run = [&clock](const std::string& program, const std::vector<std::string>& arguments, const SecretBytes& credentials,
                   const SecretBytes* password, filekitcore::ClockDuration deadline) {
        return systemRun(program, arguments, credentials, password, deadline, clock);
    };
}

std::optional<std::vector<std::string>> SmbclientShareLister::arguments(const std::string& host, const std::string& user,
                                                                        int port, bool withPassword) {
    if (host.empty() || user.empty() || port < 1 || port > 65535) return std::nullopt;
    if (host.find_first_of("/@:#?[]\\ ") != std::string::npos || hasControlOrFormat(host)) return std::nullopt;
    const auto points = filekitcore::unicode::codePoints(host);
    if (!points) return std::nullopt;
    for (const char32_t c : *points) {
        // White space and line breaks of every kind.
        if (c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
            c == 0x202F || c == 0x205F || c == 0x3000 || (c >= 0x09 && c <= 0x0D)) {
            return std::nullopt;
        }
    }
    if (host.starts_with('-')) return std::nullopt;
    if (user.find(':') != std::string::npos || hasControlOrFormat(user)) return std::nullopt;
    if (!SMBAccountName::urlUserinfo(user)) return std::nullopt;
    std::vector<std::string> args = {"-g", "-L", "//" + host, "-p", std::to_string(port), "-A", "/dev/fd/3"};
    if (!withPassword) args.emplace_back("-N");
    return args;
}

std::shared_ptr<const SecretBytes> SmbclientShareLister::credentials(const std::string& user, const SecretBytes* password) {
    const std::string form = SMBAccountName::urlForm(user);
    std::string name = form;
    std::string domain;
    if (const auto semicolon = form.find(';'); semicolon != std::string::npos) {
        domain = form.substr(0, semicolon);
        name = form.substr(semicolon + 1);
    }
    // The tool reads "user%password" from a user name line: a name with "%" cannot be passed.
    if (name.empty() || hasLineBreak(name) || hasLineBreak(domain) || name.find('%') != std::string::npos) return nullptr;
    std::string head = "username = " + name + "\n";
    if (!domain.empty()) head += "domain = " + domain + "\n";
    std::span<const std::uint8_t> secret;
    if (password) {
        secret = password->bytes();
        for (const auto byte : secret) {
            if (byte == '\n' || byte == '\r' || byte == '\0') return nullptr;
        }
    }
    constexpr std::string_view passwordKey = "password = ";
    const auto total = static_cast<std::int64_t>(head.size() + (password ? passwordKey.size() + secret.size() + 1 : 0));
    return SecretBytes::filled(total, [&](std::span<std::uint8_t> out) {
        std::size_t at = 0;
        auto put = [&](std::span<const std::uint8_t> bytes) {
            std::memcpy(out.data() + at, bytes.data(), bytes.size());
            at += bytes.size();
        };
        auto text = [](std::string_view s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
        put(text(head));
        if (password) {
            put(text(passwordKey));
            put(secret);
            put(text("\n"));
        }
        return static_cast<std::int64_t>(at);
    });
}

bool SmbclientShareLister::needsPasswordDescriptor(const SecretBytes& password) {
    const auto bytes = password.bytes();
    return !bytes.empty() && (bytes.front() == ' ' || bytes.front() == '\t');
}

std::vector<std::string> SmbclientShareLister::parse(std::string_view output) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with("Disk|")) continue;
        // Share names cannot hold "|"; whatever follows the name is its comment.
        std::string_view name = line.substr(5);
        name = name.substr(0, name.find('|'));
        if (name.empty() || name.ends_with('$')) continue;
        names.emplace_back(name);
    }
    return names;
}

ProcessOutcome SmbclientShareLister::systemRun(const std::string& program, const std::vector<std::string>& arguments,
                                               const SecretBytes& credentials, const SecretBytes* password,
                                               filekitcore::ClockDuration deadline, filekitcore::Clock& clock) {
    const auto started = clock.now();
    int output[2] = {-1, -1};
    int secret[2] = {-1, -1};
    int alone[2] = {-1, -1};
    int abort[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* pair : {output, secret, alone, abort}) {
            closeIfOpen(pair[0]);
            closeIfOpen(pair[1]);
        }
    };
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(secret, O_CLOEXEC) != 0 || ::pipe2(abort, O_CLOEXEC) != 0 ||
        (password && ::pipe2(alone, O_CLOEXEC) != 0)) {
        closeAll();
        return {};
    }
    for (int* pair : {output, secret, alone}) {
        if (pair[0] < 0) continue;
        pair[0] = highDescriptor(pair[0]);
        pair[1] = highDescriptor(pair[1]);
    }
    // The credentials are a few hundred bytes: they fit the pipe's buffer, so the write never waits.
    const auto fill = [&](int* pair, std::span<const std::uint8_t> bytes) {
        const bool written =
            bytes.size() <= 4096 && ::write(pair[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        closeIfOpen(pair[1]);
        return written;
    };
    if (!fill(secret, credentials.bytes()) || (password && !fill(alone, password->bytes()))) {
        closeAll();
        return {};
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, secret[0], 3);
    if (password) posix_spawn_file_actions_adddup2(&actions, alone[0], 4);
    // Descriptors this process inherited without close-on-exec stay out of the tool too.
    posix_spawn_file_actions_addclosefrom_np(&actions, password ? 5 : 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char language[] = "LANG=C";
    char passwordDescriptor[] = "PASSWD_FD=4";
    char* environment[] = {language, password ? passwordDescriptor : nullptr, nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeIfOpen(output[1]);
    closeIfOpen(secret[0]);
    closeIfOpen(alone[0]);
    if (spawned != 0) {
        closeAll();
        return {};
    }

    std::stop_source finished;
    std::string text;
    std::thread reader([&, readEnd = output[0], abortEnd = abort[0]] {
        char buffer[8192];
        for (;;) {
            pollfd watch[2] = {{readEnd, POLLIN, 0}, {abortEnd, POLLIN, 0}};
            if (::poll(watch, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (watch[1].revents != 0) break;
            const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        // Waits for the exit without reaping, so the process group stays ours to signal.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        finished.request_stop();
    });

    bool timedOut = false;
    if (clock.sleepUntil(started + deadline, finished.get_token())) {
        timedOut = true;
        ::kill(-pid, SIGTERM);
        if (clock.sleepUntil(clock.now() + kKillGrace, finished.get_token())) {
            ::kill(-pid, SIGKILL);
        }
        // A descendant may still hold the output pipe: stop reading it.
        const char stop = 1;
        [[maybe_unused]] const auto ignored = ::write(abort[1], &stop, 1);
    }
    reader.join();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    closeAll();
    ProcessOutcome outcome;
    outcome.output = std::move(text);
    outcome.timedOut = timedOut;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return outcome;
}

std::optional<std::vector<std::string>> SmbclientShareLister::shares(const std::string& host, const std::string& user) {
    auto found = listing(host, user);
    if (!found) return std::nullopt;
    return std::move(*found);
}

std::expected<std::vector<std::string>, ShareListFailure> SmbclientShareLister::listing(const std::string& host,
                                                                                     const std::string& user) {
    const auto unreadable = std::unexpected(ShareListFailure::unreadable);
    const auto password = lookup_ ? lookup_(host, user) : nullptr;
    const auto args = arguments(host, user, port, password != nullptr);
    if (!args) return unreadable;
    // A password the credentials text cannot carry goes alone, with the same checks.
    const bool alone = password && needsPasswordDescriptor(*password);
    if (alone && static_cast<std::size_t>(password->count()) > kPasswordDescriptorMaxBytes) {
        sharesLog().error("smbclient takes a password that begins with a blank only up to {} bytes: not listed",
                          kPasswordDescriptorMaxBytes);
        return std::unexpected(ShareListFailure::blankPasswordTooLong);
    }
    if (alone && !credentials(user, password.get())) return unreadable;
    const auto secret = credentials(user, alone ? nullptr : password.get());
    if (!secret) return unreadable;
    const auto outcome = run(program, *args, *secret, alone ? password.get() : nullptr, kDeadline);
    if (outcome.timedOut || outcome.status != 0) return unreadable;
    return parse(outcome.output);
}

bool ShareListOffer::isOffered(const std::vector<MountedShare>& mounts, const std::string& host, const std::string& user,
                               const HostResolver& resolver) {
    if (host.empty()) return false;
    const std::string account = SMBAccountName::normalized(user);
    if (account.empty()) return false;
    for (const auto& share : mounts) {
        if (SMBAccountName::normalized(share.user.value_or("")) == account &&
            ServerAddress::sameServer(host, share.host, resolver)) {
            return true;
        }
    }
    return false;
}

}  // namespace zorvik::netshares
