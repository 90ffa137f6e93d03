#pragma once
// The identity and the record of one terminal tab (a local shell or a server shell), and the
// small values around it: the server a tab can be opened for, what the server launcher hands
// back, a further tab as the head shows it and the measurement of one shell command. Records are
// values kept by the drawer's bookkeeping on the main thread; only the session inside is shared.

#include "Commands/CommandSets/RowTint.h"
#include "Commands/PaneSide.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "FileKitCore/Remote/ServerPathMap.h"
#include "FileKitCore/Uuid.h"
#include "Terminal/CommandLine/SSHTarget.h"
#include "Terminal/Follow/FollowState.h"
#include "Terminal/Follow/TypedKeyCount.h"
#include "Terminal/Launch/LaunchSpec.h"
#include "Terminal/Messages/IntegrationParser.h"
#include "Terminal/Remote/RemoteFollowGate.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::terminal {
class FollowPolicy;
}

namespace zorvik::paneui {

class TerminalSession;

// A local shell tab (a new UUID for each) or the server tab of one SFTP connection. A local and
// a server id never compare equal, even over the same UUID.
class TerminalTabID {
public:
    static TerminalTabID local(const filekitcore::Uuid& uuid) { return TerminalTabID(Local{uuid}); }
    static TerminalTabID server(const filekitcore::SFTPConnectionID& connection) {
        return TerminalTabID(Server{connection});
    }
    // The drawer's first local tab: one random UUID, made on first use and kept for the process.
    static const filekitcore::Uuid& firstLocalID();
    static TerminalTabID firstLocal() { return local(firstLocalID()); }

    bool isLocal() const { return std::holds_alternative<Local>(value_); }
    bool isServer() const { return std::holds_alternative<Server>(value_); }
    bool isFirstLocal() const { return *this == firstLocal(); }
    // The local tab's UUID, or the connection's.
    const filekitcore::Uuid& uuid() const;
    // The connection of a server tab.
    std::optional<filekitcore::SFTPConnectionID> connection() const;

    bool operator==(const TerminalTabID&) const = default;
    std::size_t hash() const;

private:
    struct Local {
        filekitcore::Uuid uuid;
        bool operator==(const Local&) const = default;
    };
    struct Server {
        filekitcore::SFTPConnectionID connection;
        bool operator==(const Server&) const = default;
    };
    explicit TerminalTabID(std::variant<Local, Server> value) : value_(std::move(value)) {}
    std::variant<Local, Server> value_;
};

// A connected server for which a terminal tab can be opened.
struct ServerTerminalTarget {
    filekitcore::SFTPConnectionID connection;
    filekitcore::RemoteLabel label;

    bool operator==(const ServerTerminalTarget&) const = default;
    std::size_t hash() const;
};

// A new, not yet started server session and how to start it.
struct TerminalSessionHandle {
    std::shared_ptr<TerminalSession> session;
    terminal::LaunchSpec spec;
    std::optional<std::string> sftpHome;
    std::vector<filekitcore::ServerPathMapEntry> pathMap;
};

// One further tab of the head: for a server tab the host text as title and the account as info.
struct TerminalHeadTab {
    TerminalTabID id;
    std::string title;
    std::string info;

    bool operator==(const TerminalHeadTab&) const = default;
};

// One shell command whose effect on the panes is being measured.
struct CommandRun {
    struct Finished {
        std::optional<std::int32_t> exit;
        commands::CommandEffect::Instant end;
    };
    std::map<commands::PaneSide, commands::CommandEffect::Snapshot> snapshots;
    commands::CommandEffect::Instant start;
    std::optional<std::string> name;
    std::optional<Finished> finished;
};

// What the head last showed of a local shell's following: `folderUnknown` when the hooks
// reported a folder that could not be read, `paneShowsList` while the coupling pane shows a
// comparison or a results list, `polled` when a shell without hooks took over from the hooks.
enum class LocalFollowState { follows, waits, folderUnknown, paneShowsList, polled };

// The record of one tab. Every field starts at the value a fresh tab has.
struct TerminalTabState {
    static constexpr std::size_t parserPayloadCap = 65536;

    TerminalTabState(TerminalTabID id, std::string title);

    TerminalTabID id;
    std::string title;
    std::optional<filekitcore::RemoteLabel> label;
    std::shared_ptr<TerminalSession> session;
    std::optional<terminal::LaunchSpec> spec;
    terminal::IntegrationParser parser{std::nullopt, parserPayloadCap};
    terminal::IntegrationState integration = terminal::IntegrationState::pending;
    bool commandRunning = false;
    std::optional<std::filesystem::path> wishDirectory;
    std::string headShellName;
    std::optional<filekitcore::FSPath> headStartDirectory;
    std::shared_ptr<terminal::FollowPolicy> policy;
    std::optional<terminal::RemoteFollowGate> gate;
    std::optional<std::string> sftpHome;
    // A pending wake-up of the server follow; copies of the record share it.
    std::shared_ptr<filekitcore::MainQueueDelay::Handle> followWake;
    int followWakeRun = 0;
    int cwdFollowRun = 0;
    bool cwdUnreachable = false;
    // Identity only: the session the pane coupling is attached to; never dereferenced.
    const TerminalSession* coupledSession = nullptr;
    std::optional<std::int32_t> coupledPid;
    std::optional<terminal::SSHTarget> serverOffer;
    std::optional<LocalFollowState> shownLocalFollow;
    std::string startPath;
    int startCount = 0;
    bool linkHintShown = false;
    std::optional<CommandRun> commandRun;
    int effectGeneration = 0;
    // What the tab's commands change in the panes' folders; made when the tab is first coupled.
    std::shared_ptr<commands::CommandEffectCycle> effect;
    std::optional<std::string> commandResultText;
    std::optional<int> helloVersion;
    bool integrationActive = false;
    std::optional<filekitcore::FSPath> lastCwd;
    terminal::TypedKeyCount keyCount;
    bool paneNamesCapable = false;
    int ordinal = 1;
};

// The record takes over the handle's server session: new session, launch values, parser, gate and home;
// a pending follow of the old session becomes stale and a pending wake-up is cancelled.
void adopt(const TerminalSessionHandle& handle, TerminalTabState& tab);

}  // namespace zorvik::paneui

template <>
struct std::hash<zorvik::paneui::TerminalTabID> {
    std::size_t operator()(const zorvik::paneui::TerminalTabID& id) const noexcept { return id.hash(); }
};

template <>
struct std::hash<zorvik::paneui::ServerTerminalTarget> {
    std::size_t operator()(const zorvik::paneui::ServerTerminalTarget& target) const noexcept {
        return target.hash();
    }
};
