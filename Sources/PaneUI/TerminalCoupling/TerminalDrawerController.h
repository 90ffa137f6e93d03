#pragma once
// The main window's terminal drawer: built with the first local shell on the first request to
// show it, put into the window's vertical split below the panes and taken out again, sized within
// its limits (a drag of the divider is the user's choice and is reported; a resize of the window
// is not), focused by command or click, given the terminal font, and showing the key chords of
// its commands in its head. Also the tab strip's order, lookup, selection and stepping.
//
// The window owns one and forwards its terminal members to it. Main thread only; every callback
// it installs holds it weakly.

#include "Commands/Pane/TypingPreviewGuard.h"
#include "Commands/PaneSide.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/TerminalCoupling/ServerTerminalLauncher.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerState.h"
#include "PaneUI/TerminalCoupling/TerminalEjectGuard.h"
#include "Terminal/Follow/ShellState.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QKeyEvent;
class QSplitter;

namespace zorvik::terminal {
struct IntegrationEvent;
namespace RemoteCwdFollow {
struct SideStates;
}
struct FollowAction;
class FollowPolicy;
struct TerminalLinkCandidate;
}  // namespace zorvik::terminal

namespace zorvik::commands {
class PaneStore;
struct CommandContext;
class KeyChord;
}

namespace zorvik::paneui {

class EditorView;
class TerminalDrawerView;
class TerminalEjectWaiter;
class TerminalHostView;
class TerminalSession;
class TerminalWindowHost;
struct TerminalLinkClick;
enum class TerminalLinkIntent;

class TerminalDrawerController final : public QObject {
public:
    // The pane area keeps at least this height while there is room for it.
    static constexpr double minimumPaneAreaHeight = 262;
    static constexpr double defaultShare = 0.3;
    static constexpr double tolerance = 0.5;

    explicit TerminalDrawerController(TerminalWindowHost& host);
    ~TerminalDrawerController() override;

    TerminalDrawerState& state() { return state_; }
    const TerminalDrawerState& state() const { return state_; }

    // --- Drawer and shell ----------------------------------------------------------------------
    // The drawer view, built and wired with its first local session (whose shell starts) on the
    // first call.
    TerminalDrawerView& makeTerminalDrawerIfNeeded();
    // Starts (or starts again) the current local tab's shell in the coupled pane's local folder.
    void startTerminalShell();

    // --- Split, visibility, height ----------------------------------------------------------------
    void prepareTerminalSplit(QSplitter& split);
    void applyTerminalState();
    bool isTerminalVisible() const { return state_.visible; }
    void setTerminalVisible(bool visible);
    void toggleTerminal();
    // The drawer height the layout uses now.
    double terminalHeight() const;
    // A negative or non-numeric height counts as 0 (the default share); the host is not told.
    void setTerminalHeight(double height);
    double clampedTerminalHeight(double available) const;
    void applyTerminalFontChange();

    // --- Focus -----------------------------------------------------------------------------------
    bool terminalHasFocus() const { return state_.focused; }
    // Whether the keyboard is inside the drawer while the terminal is focused.
    bool terminalHoldsKeyboard() const;
    void focusTerminal();
    void moveFocusIntoTerminal();
    // The panes take the focus back: the drawer loses its active look.
    void resignTerminalFocus();
    // After a left click at `point` in the content view's coordinates.
    void followTerminalFocus(QPoint point);

    // --- Clear, follow, hints ----------------------------------------------------------------------
    bool canClearTerminal() const;
    void clearTerminal();
    bool terminalLiveFollow() const { return state_.liveFollowEnabled; }
    void setTerminalLiveFollow(bool follows);
    void applyTerminalHeadHints();

    // --- Tab strip -------------------------------------------------------------------------------
    std::vector<TerminalTabID> terminalTabIDs() const;
    std::optional<TerminalTabState> terminalTab(const TerminalTabID& id) const;
    std::optional<std::size_t> serverTabIndex(const TerminalTabID& id) const;
    std::vector<std::shared_ptr<TerminalSession>> terminalAllSessions() const;
    std::vector<std::string> openServerTerminalNames() const;
    void selectTerminalTab(const TerminalTabID& id);
    void stepTerminalTab(int delta);

    // --- Coupling with the panes --------------------------------------------------------------
    using Roles = TerminalDrawerState::Roles;
    using PaneTabs = TerminalDrawerState::PaneTabs;
    // The active side, or the other one while the quick view covers the active side.
    commands::PaneSide terminalCouplingSide() const;
    commands::PaneStore& terminalStore(commands::PaneSide side) const;
    // The other pane can show a folder of the local shell.
    bool terminalOtherAccepts() const;
    // Couples the current local tab's running session, notices a shell restarted inside it, and
    // leaves a sound coupling alone.
    void ensureTerminalCoupling();
    // Hands roles, settings and pane folders to the follow policy.
    void feedTerminalCoupling();
    void feedOtherPaneLocation(terminal::FollowPolicy& policy);
    void teardownTerminalCoupling();
    // Watches the active side, the quick view and both panes; re-armed after each change.
    void observeTerminalSource();
    std::optional<filekitcore::FSPath> resolvedTerminalStartDirectory() const;
    commands::TypingPreviewState typingPreviewState() const;
    bool hasRunningTerminalCommand() const;

    // --- Follow actions ------------------------------------------------------------------------
    void applyTerminalAction(const terminal::FollowAction& action);
    void navigateActiveFromTerminal(const filekitcore::FSPath& target, const std::optional<std::string>& cursorOn);
    void endTerminalPreviewWithJumpBack(terminal::FollowPolicy& policy, Roles roles, const std::optional<PaneTabs>& tabs);
    void jumpBackToPreviewOrigin(const filekitcore::FSPath& origin, commands::PaneSide side,
                                 const std::optional<filekitcore::Uuid>& tab);
    void acknowledgeTerminalNavigations();
    void updateTerminalHead();
    void syncTerminalProbe();
    // The foreground process of the local terminal when it runs a shell reading the terminal.
    std::optional<std::int32_t> shellWithoutHooksInFront() const;
    // The folder in which the local shell reads what is inserted now, when that is certain.
    std::optional<filekitcore::FSPath> certainTerminalDirectory() const;
    void startTerminalProbe();
    bool terminalOtherSideShows(const terminal::SSHTarget& target) const;
    void openOfferedServer();

    // --- Local tabs ---------------------------------------------------------------------------------
    // The folders of the local tabs after the first, in strip order, to save with the workspace.
    std::vector<std::string> localTerminalTabFolders() const;

    // --- Local tabs: adding, parking, closing, restarting, restoring --------------------------------
    // A new local tab in the coupled pane's local folder, brought to the front; nothing with eight.
    void addLocalTerminalTab();
    // A parked local tab whose shell starts in the folder; none without a drawer or with eight tabs.
    std::optional<TerminalTabID> makeLocalTab(const filekitcore::FSPath& folder);
    // The smallest number from 2 up that no local tab holds.
    int nextLocalTabNumber() const;
    std::optional<TerminalTabState> localTabState(const TerminalTabID& id) const;
    // Parks the current local tab and couples the parked one with what it collected meanwhile.
    void activateLocalTab(const TerminalTabID& id);
    // Closes a further local tab, asking first while a command runs under active hooks; `done`
    // follows once the shell has gone (or at once when nothing was closed).
    void closeLocalTab(const TerminalTabID& id, std::function<void()> done = {});
    void restartLocalTab(const TerminalTabID& id);
    // The session of a local tab ended; a replaced or closed session reports nothing.
    void localSessionEnded(const TerminalTabID& id, const TerminalSession* session, const terminal::ShellState& state);
    // The saved further local tabs come back parked, each in its folder while that is one.
    void restoreLocalTerminalTabs();
    bool parkedLocalTabRunsACommand() const;
    bool parkedLocalShellIsUnder(const filekitcore::FSPath& mountPoint) const;
    bool anyLocalShellIsUnder(const filekitcore::FSPath& mountPoint) const;

    // --- Server tabs (TerminalServerTabs.cpp) -------------------------------------------------------
    // The launcher of server tabs, over the application's way to the ssh command of a connection.
    void installServerTerminal(SSHServerTerminalLauncher::Resolve resolve);
    // The connected, labelled SFTP server of a pane folder.
    std::optional<ServerTerminalTarget> serverTerminalTarget(const filekitcore::FSPath& path) const;
    bool canOpenServerTerminal(const filekitcore::FSPath& path) const;
    // Opens the connection's server tab in `startPath`, or brings the one it has to the front.
    void openServerTerminal(const filekitcore::SFTPConnectionID& connection, const filekitcore::RemoteLabel& label,
                            const std::string& startPath);
    // A new session for an ended server tab, in its place and under its title.
    void restartServerTerminal(const filekitcore::SFTPConnectionID& connection);
    // Closes a tab of either kind, asking first while a server shell runs; `done` follows once
    // the process has gone (or at once when nothing was closed).
    void closeTerminalTab(const TerminalTabID& id, std::function<void()> done = {});
    struct ServerTabOffer {
        ServerTerminalTarget target;
        std::string startPath;
    };
    // The server tab the head offers for the active pane's folder.
    std::optional<ServerTabOffer> terminalServerTabOffer() const;
    void updateServerTabOffer();
    void openOfferedServerTab();
    // The mapping between the server shell's home and the SFTP home, once the hooks told it.
    std::optional<terminal::RemotePathMapping> shellHomeMapping(const filekitcore::SFTPConnectionID& connection) const;
    // A pane folder as the server sees it: "/" and the components joined by "/".
    static std::string folderText(const filekitcore::FSPath& path);

    // --- Server follow (TerminalServerFollow.cpp) ----------------------------------------------------
    bool terminalServerFollow() const { return state_.serverFollowEnabled; }
    void setTerminalServerFollow(bool follows);
    void installServerFollow(TerminalSession& session, const TerminalTabID& id);
    void refreshServerHead(const TerminalTabID& id);
    void endServerFollow(std::size_t index);
    // Called first whenever the panes are fed to the terminal.
    void feedServerFollow();
    void evaluateServerFollow(const TerminalTabID& id);
    void wishCurrentFolder(std::size_t index);
    void followServerShellCwd(std::size_t index);
    terminal::RemoteCwdFollow::SideStates serverFollowSides(const filekitcore::SFTPConnectionID& connection) const;
    // The follow time: continuous-clock instants paced by the drawer's clock.
    filekitcore::ClockInstant serverFollowNow();
    // How typed bytes reach the program: canonical with echo off, raw, or under a full-screen program.
    static terminal::TypedKeyCount::InputMode serverInputMode(TerminalSession& session);

private:
    struct ServerFollowOrigin {
        commands::PaneSide side;
        commands::PaneSide activeSide;
        filekitcore::Uuid tab;
        filekitcore::FSPath location;
    };
    void postServerTerminalFailure(const filekitcore::RemoteLabel& label);
    void wireServerSession(const std::shared_ptr<TerminalSession>& session, const TerminalTabID& id);
    void startServerSession(const TerminalTabID& id);
    void serverSessionEnded(const TerminalTabID& id, const TerminalSession* session, const terminal::ShellState& state);
    void serverBytes(std::span<const std::uint8_t> bytes, const TerminalTabID& id, const TerminalSession* session);
    void serverBytesToShell(std::span<const std::uint8_t> bytes, const TerminalTabID& id, const TerminalSession* session);
    void applyServerEvent(const terminal::IntegrationEvent& event, std::size_t index, filekitcore::ClockInstant now);
    void refreshServerPathMap(std::size_t index);
    void armServerWish(const filekitcore::FSPath& folder);
    void deliverServerWish(const filekitcore::FSPath& folder);
    bool serverWishIsCurrent(std::size_t index) const;
    void dropStaleServerWishes();
    void scheduleServerWake(const TerminalTabID& id, filekitcore::ClockInstant now);
    void finishServerCwdFollow(const TerminalTabID& id, int run, const std::string& shellCwd,
                               const filekitcore::FSPath& path, const ServerFollowOrigin& origin, bool isFolder);

    void wireLocalSession(const std::shared_ptr<TerminalSession>& session, const TerminalTabID& id);
    void startParkedLocalShell(const TerminalTabID& id, const filekitcore::FSPath& folder);
    void parkActiveLocal();
    void unparkLocal(const TerminalTabID& id);
    void installParkedTracking(TerminalSession& session, const TerminalTabID& id);
    void trackParkedLocal(const TerminalTabID& id, std::span<const std::uint8_t> bytes);

public:

    // --- Command effect ---------------------------------------------------------------------------
    void commandEffectStarted();
    void commandEffectPrompt();

    // --- Pane names for the shell ------------------------------------------------------------------
    std::optional<std::string> fixedPaneName(commands::PaneSide side) const;
    terminal::PaneNames fixedPaneNames() const;
    void writeTerminalPaneNames();
    void revokePaneNameCapability();

    // --- Input routing and insertion (TerminalInputRouting.cpp) -----------------------------------
    // The chord callbacks on the host view of `session`, or of the current local tab's session.
    void installTerminalChordRoute(TerminalSession* session = nullptr);
    // Performs a chord that focuses or toggles the terminal; false for any other.
    bool handleTerminalChord(const commands::KeyChord& chord);
    // Asked in this order for every key press of the window before it is dispatched; true uses
    // the key up.
    bool consumesTerminalChord(const QKeyEvent& event);
    bool prepareTerminalKey(const QKeyEvent& event);
    bool terminalHasKeyboard() const;
    bool routesCommandChordFromTerminal(const commands::KeyChord& chord, const TerminalHostView& host) const;
    // Runs the chord's command for the active pane, through its table's chord queue.
    void performCommandChordFromTerminal(const commands::KeyChord& chord);
    void installTerminalDropRoute(TerminalSession* session = nullptr);
    // Pastes the text into the current local shell, showing the drawer first when needed.
    void insertIntoTerminal(const std::optional<std::string>& text);
    // The same for names or paths, each quoted for the shell that runs; a word that shell cannot
    // read back is refused with a status message, and nothing is inserted.
    void insertWordsIntoTerminal(const std::optional<std::vector<std::string>>& words);
    void insertNamesIntoTerminal(const commands::CommandContext& context);
    // Which Alt key acts as Meta; the settings' last step.
    void setTerminalOptionKey(TerminalOptionKey key);

    // --- Links (TerminalLinks.cpp) -------------------------------------------------------------------
    void installTerminalLinks(TerminalSession& session, const std::optional<TerminalTabID>& serverTab);
    void handleTerminalLink(const TerminalLinkClick& click, const std::optional<TerminalTabID>& serverTab);
    void announceServerLinkHint(const TerminalTabID& tab);
    // Opens the first candidate that exists; `done` runs once it was opened or reported missing.
    void openTerminalPath(std::vector<terminal::TerminalLinkCandidate> candidates, std::string notFound,
                          TerminalLinkIntent intent, std::function<void()> done = {});
    void postNotFound(const std::string& text);
    // The other pane when it can take a link.
    commands::PaneStore* usableOppositeStore() const;
    void openTerminalFileInEditor(const filekitcore::FSPath& path, std::optional<int> line,
                                  std::optional<int> column, std::function<void()> done = {});
    // Places the pending caret in `editor` once it shows `path`, or drops a stale one.
    void applyPendingCaret(EditorView& editor, const filekitcore::FSPath& path);
    // Places the pending caret at once when the editor already shows `path` with its current text.
    void applyPendingCaretToShownText(const filekitcore::FSPath& path);
    // Opens a web address; the desktop's handler unless replaced. Only http, https and mailto
    // reach it.
    std::function<void(const std::string&)> webLinkOpener;

    // --- Shutdown at quit (TerminalShutdown.cpp) ---------------------------------------------------
    // Hangs up every session, local and server, at once; the groups signalled are kept for kill().
    void terminateTerminal();
    // Waits for each session to go, at most TerminalLimits::terminateGrace each and one after the
    // other (the current local shell last), kills what stays, tears the coupling down and removes
    // the session folders. Without a current local session it answers at once and does nothing.
    // `done` runs once on the main thread, also when the controller goes meanwhile.
    void awaitTerminalSettled(std::function<void()> done);

    // --- Eject support (TerminalEjectSupport.cpp) --------------------------------------------------
    // What both panes ask before they eject a volume.
    std::shared_ptr<TerminalEjectGuard> makeTerminalEjectGuard();
    // `reply` runs once on the main thread.
    void prepareTerminalForEject(const filekitcore::FSPath& mountPoint,
                                 std::function<void(TerminalEjectGuard::Readiness)> reply);
    // Ends the waits whose shell has left the volume (or can no longer leave it).
    void releaseTerminalEjectWaiters();
    bool terminalShellIsUnder(const filekitcore::FSPath& mountPoint) const;
    filekitcore::FSPath terminalEjectRefuge(const filekitcore::FSPath& mountPoint) const;
    // The ejects waiting for the shell to leave their volume.
    std::vector<std::shared_ptr<TerminalEjectWaiter>> ejectWaiters;

    // For tests: how often the split was laid out by the controller.
    int distributions() const { return distributions_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void distributeTerminalSplit();
    void applyTerminalHeight();
    void terminalSplitDidResize();
    void terminalDividerMoved();
    void setActiveLook(bool active);
    bool clickLandsInPaneContent(QPoint point) const;
    void updateClearButton();
    void observeTerminalKeymap();
    commands::PaneSide couplingSide() const;
    filekitcore::FSPath startFolder() const;
    void showLocalShell(const std::string& shellName, const filekitcore::FSPath& folder, terminal::IntegrationState integration);
    const TerminalTabState* tabRecord(const TerminalTabID& id) const;
    Roles defaultRoles() const;
    PaneTabs currentPaneTabs() const;
    void installPolicyResolvers(terminal::FollowPolicy& policy);
    void restartCoupledShell(std::int32_t pid);
    void terminalOutput(std::span<const std::uint8_t> bytes);
    void terminalBytesTyped(std::span<const std::uint8_t> bytes);
    std::optional<LocalFollowState> localFollowDisplay() const;
    void sendCdToShell(const filekitcore::FSPath& path);
    void navigateOtherFromTerminal(const filekitcore::FSPath& path);
    void scheduleTerminalProbe(int run);
    void removePaneNamesAfterFailedWrite(const std::filesystem::path& directory);

    TerminalWindowHost& host_;
    TerminalDrawerState state_;
    filekitcore::Subscription keymapObservation_;
    std::vector<filekitcore::Subscription> sourceObservations_;
    std::optional<std::string> commandTextBeforeStart_;
    bool observingFirstResponder_ = false;
    int distributions_ = 0;
};

}  // namespace zorvik::paneui
