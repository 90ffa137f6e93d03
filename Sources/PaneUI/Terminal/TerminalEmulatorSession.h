#pragma once
// The terminal session over our own terminal view: starts the process in it, tracks its life,
// ends its process groups by hang-up, wait and kill, clears the screen without losing the
// prompt, applies the theme and remembers in which folder each command ran.

#include "PaneUI/Terminal/TerminalSession.h"

#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "Terminal/Links/CommandCwdLedger.h"

#include <QPointer>

#include <map>
#include <memory>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
}

namespace zorvik::paneui {

class TerminalEmulatorSession final : public TerminalSession {
public:
    static constexpr int scrollbackLines = 10000;
    static constexpr filekitcore::ClockDuration settlePollInterval = std::chrono::milliseconds(10);

    // Main thread. The clock and the queue outlive the session; the waits poll on them.
    TerminalEmulatorSession(filekitcore::Clock& clock, filekitcore::MainQueue& mainQueue);
    ~TerminalEmulatorSession() override;
    TerminalEmulatorSession(const TerminalEmulatorSession&) = delete;
    TerminalEmulatorSession& operator=(const TerminalEmulatorSession&) = delete;

    TerminalHostView& hostView() override;
    const terminal::ShellState& state() const override { return state_; }
    void setOnOpenLink(std::function<void(const TerminalLinkClick&)> callback) override;

    TerminalStartOutcome start(const terminal::LaunchSpec& spec, const filekitcore::FSPath& cwd) override;
    void terminate() override;
    void kill() override;
    void awaitSettled(filekitcore::ClockDuration within, std::function<void(bool)> done) override;
    void clearScreen() override;
    void applyTheme() override;
    void recordCommandStart(const std::optional<filekitcore::FSPath>& cwd) override;

    const terminal::CommandCwdLedger& commandLedger() const { return commandLedger_; }
    const std::vector<int>& groupsAtTerminate() const { return groupsAtTerminate_; }
    int sessionAtTerminate() const { return sessionAtTerminate_; }
    // The shell's group and the terminal's foreground group, never the application's own.
    std::vector<int> currentSessionGroups() const;
    bool sessionIsEmpty() const;

private:
    struct Wait {
        filekitcore::ClockInstant deadline;
        std::function<void(bool)> done;
        filekitcore::MainQueueDelay::Handle poll;
    };
    void pollWait(std::uint64_t id);
    void processEnded(std::optional<int> status);
    void linkActivated(const std::string& text, Qt::KeyboardModifiers flags, std::optional<int> row);

    filekitcore::Clock& clock_;
    filekitcore::MainQueue& main_;
    QPointer<TerminalHostView> view_;
    terminal::ShellState state_ = terminal::ShellState::starting();
    filekitcore::Subscription systemColorsObserver_;
    terminal::CommandCwdLedger commandLedger_;
    int ledgerCols_ = 0;
    std::function<void(const TerminalLinkClick&)> onOpenLink_;
    std::vector<int> groupsAtTerminate_;
    int sessionAtTerminate_ = -1;
    std::map<std::uint64_t, Wait> waits_;
    std::uint64_t nextWait_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace zorvik::paneui
