#pragma once
// Listing the shares an SMB server offers, and when to offer that listing.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Remote/SecretBytes.h"
#include "NetShares/NetShareNames.h"
#include "NetShares/ShareMounting.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::netshares {

// Why no listing was obtained.
enum class ShareListFailure {
    unreadable,            // the tool failed, timed out or was refused
    blankPasswordTooLong,  // the saved password begins with a blank and is longer than the tool takes
};

class ShareListing {
public:
    virtual ~ShareListing() = default;
    // Blocking: the share names, or none when no listing was obtained.
    virtual std::optional<std::vector<std::string>> shares(const std::string& host, const std::string& user) = 0;
    // The same with the reason when no listing was obtained (unreadable unless a lister knows better).
    virtual std::expected<std::vector<std::string>, ShareListFailure> listing(const std::string& host,
                                                                           const std::string& user) {
        auto found = shares(host, user);
        if (!found) return std::unexpected(ShareListFailure::unreadable);
        return std::move(*found);
    }
};

struct ProcessOutcome {
    std::int32_t status = -1;  // exit status; -1 when the tool did not start, 128 + n after signal n
    std::string output;        // standard output, bytes as written
    bool timedOut = false;
    bool operator==(const ProcessOutcome&) const = default;
};

// Lists through smbclient. Account and password reach it through a pipe on descriptor 3 (a
// credentials file), never on its command line, in its environment or on disk. The tool drops
// the blanks that begin a value of that file: a password that begins with a space or a tab goes
// through a pipe of its own on descriptor 4 instead (named by PASSWD_FD), which keeps its bytes.
class SmbclientShareLister final : public ShareListing {
public:
    // The saved password of an account on a server, or none.
    using PasswordLookup =
        std::function<std::shared_ptr<const filekitcore::SecretBytes>(const std::string& host, const std::string& user)>;
    // Runs the program with the arguments, the credentials text on descriptor 3 and, when given,
    // the password alone on descriptor 4.
    using Runner = std::function<ProcessOutcome(const std::string& program, const std::vector<std::string>& arguments,
                                                const filekitcore::SecretBytes& credentials,
                                                const filekitcore::SecretBytes* password, filekitcore::ClockDuration deadline)>;

    static constexpr const char* kExecutable = "/usr/bin/smbclient";
    static constexpr filekitcore::ClockDuration kDeadline = std::chrono::seconds(10);
    // After SIGTERM at the deadline, how long until SIGKILL.
    static constexpr filekitcore::ClockDuration kKillGrace = std::chrono::seconds(1);
    // The most the tool reads from its password descriptor; it cuts a longer password short.
    static constexpr std::size_t kPasswordDescriptorMaxBytes = 128;

    explicit SmbclientShareLister(PasswordLookup lookup, filekitcore::Clock& clock = filekitcore::ContinuousClock::shared());

    std::optional<std::vector<std::string>> shares(const std::string& host, const std::string& user) override;
    // blankPasswordTooLong, without running the tool, for a saved password that begins with a
    // blank and is longer than kPasswordDescriptorMaxBytes: the tool would cut it short.
    std::expected<std::vector<std::string>, ShareListFailure> listing(const std::string& host,
                                                                   const std::string& user) override;

    // The tool's arguments, or none when host or user cannot be used: "-g -L //host -p port
    // -A /dev/fd/3", and "-N" without a password.
    static std::optional<std::vector<std::string>> arguments(const std::string& host, const std::string& user, int port,
                                                             bool withPassword);
    // The credentials text ("username = …", "domain = …", "password = …" lines), or none when a
    // value would break its lines.
    static std::shared_ptr<const filekitcore::SecretBytes> credentials(const std::string& user,
                                                                       const filekitcore::SecretBytes* password);
    // True for a password that begins with a space or a tab: the credentials text cannot carry it.
    static bool needsPasswordDescriptor(const filekitcore::SecretBytes& password);
    // The disk shares of "-g" output ("Disk|<name>|<comment>"), without names ending in "$".
    static std::vector<std::string> parse(std::string_view output);
    // Starts the program in a process group of its own with only LANG=C, stdin and stderr on
    // /dev/null and the credentials on descriptor 3; with a password, that on descriptor 4 and
    // PASSWD_FD=4 as well. At the deadline the group gets SIGTERM, one second later SIGKILL, and
    // the output pipe is abandoned.
    static ProcessOutcome systemRun(const std::string& program, const std::vector<std::string>& arguments,
                                    const filekitcore::SecretBytes& credentials, const filekitcore::SecretBytes* password,
                                    filekitcore::ClockDuration deadline, filekitcore::Clock& clock);

    int port = 445;
    std::string program = kExecutable;
    Runner run;

private:
    PasswordLookup lookup_;
};

struct ShareListOffer {
    // True when a share of the same server is mounted with the same account.
    static bool isOffered(const std::vector<MountedShare>& mounts, const std::string& host, const std::string& user,
                          const HostResolver& resolver);
};

}  // namespace zorvik::netshares
