#pragma once
// The real main window over temp folders with a real shell (bash or zsh with their hook scripts)
// under a real pseudo-terminal in its drawer, keys typed into the host view, and a record of
// every byte typing sent to the shell.

#include "PaneUI/Window/WindowFixture.h"
#include "Support/BuildPaths.h"

#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/Terminal/TerminalTesting.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"
#include "Terminal/Follow/FollowPolicy.h"

#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace zorvik::paneui::testing {

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnvironmentValue {
public:
    ScopedEnvironmentValue(const char* name, std::string value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironmentValue() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnvironmentValue(const ScopedEnvironmentValue&) = delete;
    ScopedEnvironmentValue& operator=(const ScopedEnvironmentValue&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class TerminalShellWindowFixture : public WindowFixture {
protected:
    ScopedEnvironmentValue resources{"ZORVIK_RESOURCES", ZORVIK_SOURCE_RESOURCES};
    std::optional<ScopedEnvironmentValue> shell;
    std::optional<ScopedEnvironmentValue> zdotdir;
    // What typing sent to the current local shell since the drawer was shown, and what it printed.
    std::string typed;
    std::string printed;

    // Opens the window over left/ and right/ with the shell, before the drawer exists.
    void openWindow(const std::string& shellPath, QSize size = QSize(1100, 820)) {
        shell.emplace("SHELL", shellPath);
        const std::filesystem::path home = dir("home");
        zdotdir.emplace("ZDOTDIR", home.string());
        const std::filesystem::path support = dir("support");
        auto adjust = adjustCollaborators;
        adjustCollaborators = [support, home, adjust](PaneViewController::Collaborators& c) {
            c.terminalApplicationSupport = support;
            c.terminalHome = home;
            if (adjust) adjust(c);
        };
        write(temp.path() / "left" / "a.txt", "a");
        dir("right");
        open(folder("left"), folder("right"), size);
    }
    TerminalDrawerController& drawer() { return window->terminal(); }
    TerminalDrawerState& state() { return window->terminal().state(); }
    TerminalHostView& host() { return state().local.session->hostView(); }

    // Shows the drawer with the keyboard in it and waits until the hooks follow.
    void showWithActiveHooks() {
        drawer().setTerminalVisible(true);
        drawer().moveFocusIntoTerminal();
        ASSERT_TRUE(state().local.policy);
        recordTyping();
        recordOutput();
        ASSERT_TRUE(pumpUntil([&] { return state().local.integration == terminal::IntegrationState::active; }))
            << screenText(host());
        ASSERT_TRUE(pumpUntil([&] { return state().local.policy->followsNow(); })) << screenText(host());
        ASSERT_TRUE(pumpUntil([&] { return host().hasFocus(); }));
        typed.clear();
    }
    // Chains a recorder in front of the coupling's handler of typed bytes.
    void recordTyping() {
        auto session = state().local.session;
        auto coupled = session->onBytesToShell;
        session->onBytesToShell = [this, coupled](TerminalSession::Bytes bytes) {
            typed.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (coupled) coupled(bytes);
        };
    }
    // Chains a recorder in front of the coupling's handler of the shell's output.
    void recordOutput() {
        auto session = state().local.session;
        auto coupled = session->onBytes;
        session->onBytes = [this, coupled](TerminalSession::Bytes bytes) {
            printed.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (coupled) coupled(bytes);
        };
    }
    // Waits until the view has read that the shell's line editor wants pastes in brackets. The
    // shells mark the prompt before their line editor starts and turns that on, so a paste right
    // after the mark can still go without them.
    bool awaitBracketedPaste() {
        return pumpUntil([&] {
            const auto on = printed.rfind("\x1b[?2004h");
            return on != std::string::npos && printed.find("\x1b[?2004l", on) == std::string::npos;
        });
    }
    // A key as a person types it: to the widget with the keyboard, through the window's filter.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, k, modifiers);
    }
    void type(const std::string& text) { QTest::keyClicks(&host(), QString::fromStdString(text)); }
    void typeLine(const std::string& text) {
        type(text);
        QTest::keyClick(&host(), Qt::Key_Return);
    }
    // Starts `sleep 100` and waits until it holds the terminal (its group in the foreground).
    bool startSleeping() {
        typeLine("sleep 100");
        // Until the foreground process is the sleep itself: a Ctrl+C before its exec would reach
        // the shell's own child.
        return pumpUntil([&] { return state().local.commandRunning && frontProgram() == "sleep"; });
    }
    // The name of the program whose group holds the terminal (the foreground), when that is not
    // the shell itself; empty otherwise.
    std::string frontProgram() {
        const pid_t group = ::tcgetpgrp(host().ptyDescriptor());
        if (group <= 0 || group == host().processId()) return {};
        std::ifstream comm("/proc/" + std::to_string(group) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    }
    // Ctrl+C, as typed, and the shell's next prompt.
    bool interrupt() {
        QTest::keyClick(&host(), Qt::Key_C, Qt::ControlModifier);
        return pumpUntil([&] {
            return !state().local.commandRunning && state().local.policy &&
                   state().local.policy->prompt() == terminal::PromptState::atPrompt;
        });
    }
    // Waits for the shell to come back to an idle prompt.
    bool awaitIdlePrompt() {
        return pumpUntil([&] { return state().local.policy && state().local.policy->followsNow(); });
    }
};

}  // namespace zorvik::paneui::testing
