#include "PaneUI/Terminal/TerminalEmulatorSession.h"

#include "PaneUI/Terminal/TerminalEmulatorPalette.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include "Terminal/Emulator/TerminalEngine.h"
#include "Terminal/Launch/LaunchSpec.h"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace zorvik::paneui {

using terminal::ShellState;

TerminalSession::~TerminalSession() = default;

namespace {

std::string folderText(const filekitcore::FSPath& path) {
    std::string text = path.isAbsolute() ? "/" : "";
    for (std::size_t i = 0; i < path.components().size(); ++i) {
        if (i > 0) text += '/';
        text += path.components()[i];
    }
    return text;
}

}  // namespace

TerminalEmulatorSession::TerminalEmulatorSession(filekitcore::Clock& clock, filekitcore::MainQueue& mainQueue)
    : clock_(clock), main_(mainQueue), view_(new TerminalHostView(ZorvikTheme::currentTerminalFont(), scrollbackLines)) {
    view_->onSizeChanged = [this](int cols, int) {
        // Rows are laid out anew under another width: the recorded rows no longer match.
        if (cols != ledgerCols_) commandLedger_.forget();
        ledgerCols_ = cols;
    };
    view_->onProcessEnded = [this](std::optional<int> status) { processEnded(status); };
    view_->onBytes = [this](Bytes chunk) {
        if (onBytes) onBytes(chunk);
    };
    view_->onBytesToShell = [this](Bytes chunk) {
        if (onBytesToShell) onBytesToShell(chunk);
    };
    view_->onAppearanceChanged = [this] { applyTheme(); };
    view_->onAlternateScreenChange = [this](bool alternate) {
        if (onAlternateScreenChange) onAlternateScreenChange(alternate);
    };
    ledgerCols_ = view_->engine().cols();
    applyTheme();
    std::weak_ptr<int> alive = alive_;
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([this, alive] {
        if (alive.lock()) applyTheme();
    });
}

TerminalEmulatorSession::~TerminalEmulatorSession() {
    alive_.reset();
    // Waits still polling end with the settled test as it stands.
    auto waits = std::move(waits_);
    waits_.clear();
    const bool settled = sessionIsEmpty();
    for (auto& [id, wait] : waits) {
        wait.poll.cancel();
        if (wait.done) wait.done(settled);
    }
    if (view_) {
        view_->onProcessEnded = nullptr;
        view_->onSizeChanged = nullptr;
        view_->onAppearanceChanged = nullptr;
        delete view_.data();
    }
}

TerminalHostView& TerminalEmulatorSession::hostView() { return *view_; }

void TerminalEmulatorSession::setOnOpenLink(std::function<void(const TerminalLinkClick&)> callback) {
    onOpenLink_ = std::move(callback);
    if (onOpenLink_) {
        view_->onOpenLink = [this](const std::string& text, Qt::KeyboardModifiers flags, std::optional<int> row) {
            linkActivated(text, flags, row);
        };
    } else {
        view_->onOpenLink = nullptr;
    }
}

TerminalStartOutcome TerminalEmulatorSession::start(const terminal::LaunchSpec& spec, const filekitcore::FSPath& cwd) {
    const pid_t before = view_->processId();
    state_ = ShellState::starting();
    groupsAtTerminate_.clear();
    sessionAtTerminate_ = -1;
    const int error = view_->startProcess(spec, folderText(cwd));
    const pid_t pid = view_->processId();
    if (pid != 0 && view_->processRunning()) {
        state_ = ShellState::running(pid);
        return before != 0 && before == pid ? TerminalStartOutcome::alreadyRunning : TerminalStartOutcome::started;
    }
    state_ = ShellState::failed(error, spec.executable);
    if (onExit) onExit(state_);
    return TerminalStartOutcome::failed;
}

std::vector<int> TerminalEmulatorSession::currentSessionGroups() const {
    std::vector<int> groups;
    const pid_t pid = view_->processId();
    if (pid == 0) return groups;
    const pid_t own = ::getpgrp();
    const pid_t group = ::getpgid(pid);
    if (group > 0 && group != own) groups.push_back(group);
    if (const int fd = view_->ptyDescriptor(); fd >= 0) {
        const pid_t foreground = ::tcgetpgrp(fd);
        if (foreground > 0 && foreground != own && std::find(groups.begin(), groups.end(), foreground) == groups.end())
            groups.push_back(foreground);
    }
    return groups;
}

void TerminalEmulatorSession::terminate() {
    groupsAtTerminate_ = currentSessionGroups();
    const pid_t pid = view_->processId();
    sessionAtTerminate_ = pid != 0 ? ::getsid(pid) : -1;
    for (int group : groupsAtTerminate_) ::killpg(group, SIGHUP);
}

void TerminalEmulatorSession::kill() {
    std::vector<int> candidates = groupsAtTerminate_;
    for (int group : currentSessionGroups())
        if (std::find(candidates.begin(), candidates.end(), group) == candidates.end()) candidates.push_back(group);
    for (int group : candidates) {
        if (::killpg(group, 0) != 0) continue;  // gone
        if (sessionAtTerminate_ >= 1) {
            // A number taken over by an unrelated process after the shell ended stays alone.
            const pid_t session = ::getsid(group);
            if (session >= 1 && session != sessionAtTerminate_) continue;
        }
        ::killpg(group, SIGKILL);
    }
}

bool TerminalEmulatorSession::sessionIsEmpty() const {
    if (state_.isRunning() || state_.as<ShellState::Starting>()) return false;
    for (int group : groupsAtTerminate_)
        if (::killpg(group, 0) == 0) return false;
    return true;
}

void TerminalEmulatorSession::awaitSettled(filekitcore::ClockDuration within, std::function<void(bool)> done) {
    if (sessionIsEmpty() || within <= filekitcore::ClockDuration::zero()) {
        done(sessionIsEmpty());
        return;
    }
    const std::uint64_t id = nextWait_++;
    Wait& wait = waits_[id];
    wait.deadline = clock_.now() + within;
    wait.done = std::move(done);
    pollWait(id);
}

void TerminalEmulatorSession::pollWait(std::uint64_t id) {
    auto it = waits_.find(id);
    if (it == waits_.end()) return;
    const bool settled = sessionIsEmpty();
    if (settled || clock_.now() >= it->second.deadline) {
        auto done = std::move(it->second.done);
        waits_.erase(it);
        done(settled);
        return;
    }
    std::weak_ptr<int> alive = alive_;
    it->second.poll = filekitcore::MainQueueDelay::schedule(clock_, settlePollInterval, main_, [this, alive, id] {
        if (alive.lock()) pollWait(id);
    });
}

void TerminalEmulatorSession::processEnded(std::optional<int> status) {
    state_ = status ? ShellState::endedWaitStatus(*status) : ShellState::exited(std::nullopt);
    if (onExit) onExit(state_);
}

void TerminalEmulatorSession::clearScreen() {
    auto& engine = view_->engine();
    if (engine.alternateScreenActive()) return;
    const int y = engine.cursor().row;
    const auto& tracker = engine.escapeTracker();
    const bool narrowed = tracker.marginMode && !engine.marginsAreFull();
    if (engine.regionIsFullScreen() && y > 0 && !narrowed && tracker.inGround()) engine.feed(fmt::format("\x1b[{}S\x1b[{}A", y, y));
    view_->clearScrollback();
    commandLedger_.forget();
}

void TerminalEmulatorSession::applyTheme() {
    const QFont font = ZorvikTheme::currentTerminalFont();
    // The engine keeps its modes (application cursor keys among them) across a font change.
    if (!(view_->terminalFont() == font)) view_->setTerminalFont(font);
    view_->setColors(TerminalEmulatorPalette::resolved(ZorvikTheme::terminalForeground()),
                     TerminalEmulatorPalette::resolved(ZorvikTheme::terminalBackground()),
                     TerminalEmulatorPalette::resolved(ZorvikTheme::accent()),
                     TerminalEmulatorPalette::resolved(ZorvikTheme::terminalSelection()));
    const auto ansi = ZorvikTheme::terminalAnsi();
    view_->setAnsiPalette(TerminalEmulatorPalette::colors(ansi));
}

void TerminalEmulatorSession::recordCommandStart(const std::optional<filekitcore::FSPath>& cwd) {
    if (!cwd || !cwd->isLocal()) return commandLedger_.forget();
    const auto& engine = view_->engine();
    if (engine.alternateScreenActive() || (view_->canScroll() && view_->scrollPosition() < 1.0)) return commandLedger_.forget();
    const std::int64_t row = view_->firstDisplayedLine() + engine.cursor().row;
    commandLedger_.record(row, folderText(*cwd));
}

void TerminalEmulatorSession::linkActivated(const std::string& text, Qt::KeyboardModifiers flags, std::optional<int> row) {
    if (!(flags & Qt::ControlModifier) || !onOpenLink_) return;
    std::optional<std::string> commandCwd;
    if (row) commandCwd = commandLedger_.cwd(view_->firstDisplayedLine() + *row);
    const auto intent = (flags & Qt::AltModifier) ? TerminalLinkIntent::editor : TerminalLinkIntent::otherSide;
    onOpenLink_(TerminalLinkClick{text, intent, commandCwd});
}

}  // namespace zorvik::paneui
