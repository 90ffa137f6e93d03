#pragma once
// One shell (or one ssh process of a server tab) in one terminal view, as the tabs, the drawer
// and the coupling with the panes use it.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"
#include "Terminal/Follow/ShellState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace zorvik::terminal {
struct LaunchSpec;
}

namespace zorvik::paneui {

class TerminalHostView;

enum class TerminalStartOutcome { started, alreadyRunning, failed };

// Where a Ctrl-clicked path opens: in the panes, or with Ctrl+Alt in the editor.
enum class TerminalLinkIntent { otherSide, editor };

struct TerminalLinkClick {
    std::string link;
    TerminalLinkIntent intent = TerminalLinkIntent::otherSide;
    // The folder of the command whose output holds the clicked row, when known.
    std::optional<std::string> commandCwd;
    bool operator==(const TerminalLinkClick&) const = default;
};

class TerminalSession {
public:
    using Bytes = std::span<const std::uint8_t>;

    virtual ~TerminalSession();

    virtual TerminalHostView& hostView() = 0;
    virtual const terminal::ShellState& state() const = 0;

    // Each chunk the process printed, before it is drawn.
    std::function<void(Bytes)> onBytes;
    // The session ended or could not start; the new state.
    std::function<void(const terminal::ShellState&)> onExit;
    // What typing (and the terminal's replies) send to the process, without the application's own
    // sequences.
    std::function<void(Bytes)> onBytesToShell;
    std::function<void(bool)> onAlternateScreenChange;
    // None lets the view open links its own way.
    virtual void setOnOpenLink(std::function<void(const TerminalLinkClick&)> callback) = 0;

    virtual TerminalStartOutcome start(const terminal::LaunchSpec& spec, const filekitcore::FSPath& cwd) = 0;
    // Hang-up to the session's process groups, remembered for kill().
    virtual void terminate() = 0;
    // SIGKILL to the remembered and current groups that are still the session's.
    virtual void kill() = 0;
    // Answers once, on the main thread: true as soon as the process ended and the groups are
    // gone, else the settled test when `within` has passed.
    virtual void awaitSettled(filekitcore::ClockDuration within, std::function<void(bool)> done) = 0;
    // Screen and scroll-back, keeping the cursor's line.
    virtual void clearScreen() = 0;
    virtual void applyTheme() = 0;
    virtual void recordCommandStart(const std::optional<filekitcore::FSPath>& cwd) = 0;
};

}  // namespace zorvik::paneui
