// Keys and text on their way into the terminal: the chords that still reach the application
// while a shell has the keyboard, Alt as Meta and the word keys, and the names, paths and dropped
// files typed into the current local shell.

#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"

#include "Commands/Command.h"
#include "Commands/TransientStatus.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/Keys/KeyChordQueue.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalInsertion.h"
#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/TerminalCoupling/TerminalWindowHost.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Terminal/CommandLine/ShellQuoting.h"
#include "Terminal/Emulator/TerminalEngine.h"
#include "Terminal/Follow/FollowPolicy.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <algorithm>

namespace zorvik::paneui {

using commands::CommandID;
using commands::KeyChord;
using commands::Modifier;

namespace {

// The keyboard is in `host` (the view itself or a view inside it); a host view outside any
// window counts as holding it.
bool keyboardInside(const TerminalHostView& host) {
    if (!host.window() || !host.isVisible()) return true;
    QWidget* focused = QApplication::focusWidget();
    return focused && (focused == &host || host.isAncestorOf(focused));
}

bool inWindow(const TerminalHostView& host) { return host.window() && host.isVisible(); }

// Ctrl with a letter and without Shift, or Ctrl with @ [ \ ] ^ _, Super not held: a control
// character the shell reads (Ctrl+C, Ctrl+D, Ctrl+R, Ctrl+Z …), never an application command.
bool isShellControlChord(const KeyChord& chord) {
    const auto mods = chord.modifiers();
    if (chord.key().kind() != commands::KeyKind::character || mods.contains(Modifier::control)) return false;
    const std::string& text = chord.key().characterText();
    if (text.size() != 1) return false;
    const char c = text[0];
    if (c >= 'a' && c <= 'z') return !mods.contains(Modifier::shift);
    return std::string_view("@[\\]^_").find(c) != std::string_view::npos;
}

}  // namespace

void TerminalDrawerController::installTerminalChordRoute(TerminalSession* session) {
    if (!session) session = state_.local.session.get();
    if (!session) return;
    TerminalHostView& host = session->hostView();
    QPointer<TerminalDrawerController> weak(this);
    QPointer<TerminalHostView> view(&host);
    host.isRoutedChord = [weak](const KeyChord& chord) {
        if (!weak) return false;
        const commands::Keymap& keymap = weak->host_.workspace().keymap();
        for (const CommandID& command : {CommandID::focusTerminal, CommandID::toggleTerminal}) {
            const auto chords = keymap.chords(command);
            if (std::find(chords.begin(), chords.end(), chord) != chords.end()) return true;
        }
        return false;
    };
    host.onChord = [weak](const KeyChord& chord) { return weak && weak->handleTerminalChord(chord); };
    host.routesCommandChord = [weak, view](const KeyChord& chord) {
        return weak && view && weak->routesCommandChordFromTerminal(chord, *view);
    };
    host.onCommandChord = [weak](const KeyChord& chord) {
        if (weak) weak->performCommandChordFromTerminal(chord);
    };
}

bool TerminalDrawerController::handleTerminalChord(const KeyChord& chord) {
    const auto command = host_.workspace().keymap().command(chord);
    if (!command) return false;
    if (*command == CommandID::focusTerminal) {
        focusTerminal();
        return true;
    }
    if (*command == CommandID::toggleTerminal) {
        toggleTerminal();
        return true;
    }
    return false;
}

bool TerminalDrawerController::consumesTerminalChord(const QKeyEvent& event) {
    if (!state_.focused || (event.modifiers() & Qt::ControlModifier)) return false;
    const TerminalTabState* tab = tabRecord(state_.front);
    if (!tab || !tab->session) return false;
    const auto chord = KeyTranslator::chord(event);
    if (!chord) return false;
    // The record may go while the chord runs: the session is held for the call.
    const std::shared_ptr<TerminalSession> session = tab->session;
    TerminalHostView& host = session->hostView();
    if (host.isRoutedChord && host.isRoutedChord(*chord) && host.onChord) return host.onChord(*chord);
    return false;
}

bool TerminalDrawerController::prepareTerminalKey(const QKeyEvent& event) {
    if (!state_.focused || (event.modifiers() & Qt::ControlModifier)) return false;
    const TerminalTabState* tab = tabRecord(state_.front);
    if (!tab || !tab->session) return false;
    TerminalHostView& host = tab->session->hostView();
    if (!keyboardInside(host)) return false;
    const bool kitty = host.engine().kittyActive();
    if (TerminalOptionKeys::wordKeyBytes(event.key(), event.modifiers(), false)) {
        if (const auto bytes = TerminalOptionKeys::wordKeyBytes(event.key(), event.modifiers(), kitty)) {
            host.send(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            return true;
        }
        // A program that asked for the progressive keyboard protocol gets the key encoded with Meta.
        host.optionKey = TerminalOptionKey::both;
        return false;
    }
    host.optionKey = state_.optionKey;
    return false;
}

bool TerminalDrawerController::terminalHasKeyboard() const {
    const TerminalTabState* tab = tabRecord(state_.front);
    if (tab && tab->session && inWindow(tab->session->hostView())) return keyboardInside(tab->session->hostView());
    return state_.focused;
}

bool TerminalDrawerController::routesCommandChordFromTerminal(const KeyChord& chord, const TerminalHostView& host) const {
    if (!chord.modifiers().contains(Modifier::command) || isShellControlChord(chord)) return false;
    if (!state_.focused || host_.isPaletteShown()) return false;
    const TerminalTabState* tab = tabRecord(state_.front);
    if (!tab || !tab->session || &tab->session->hostView() != &host) return false;
    if (!keyboardInside(host)) return false;
    const auto command = host_.workspace().keymap().command(chord);
    return command && host_.workspace().registry().contains(*command);
}

void TerminalDrawerController::performCommandChordFromTerminal(const KeyChord& chord) {
    PaneTableView& table = host_.pane(host_.workspace().activeSide()).table().tableView();
    if (!table.onKeyChord) return;
    QPointer<PaneTableView> view(&table);
    // Queued as a chord typed in the table itself; the keyboard stays in the terminal.
    table.keyChords->enqueue([view, chord](KeyChordQueue::Done done) {
        if (!view || !view->onKeyChord) return done();
        view->onKeyChord(chord, [done](bool) { done(); });
    });
}

void TerminalDrawerController::installTerminalDropRoute(TerminalSession* session) {
    if (!session) session = state_.local.session.get();
    if (!session) return;
    QPointer<TerminalDrawerController> weak(this);
    session->hostView().onDroppedPaths = [weak](const std::vector<filekitcore::FSPath>& paths) {
        if (weak) weak->insertWordsIntoTerminal(TerminalInsertion::droppedWords(paths));
    };
}

void TerminalDrawerController::insertIntoTerminal(const std::optional<std::string>& text) {
    if (!text || text->empty()) return;
    // Insertion goes only to the local shell.
    if (state_.front.isServer()) return;
    if (!state_.visible) setTerminalVisible(true);
    ensureTerminalCoupling();
    // A paste, never typed keys: where the shell asked for bracketed pastes nothing in the text
    // can edit or run the line.
    if (const auto session = state_.local.session) session->hostView().pasteBytes(*text);
}

void TerminalDrawerController::insertWordsIntoTerminal(const std::optional<std::vector<std::string>>& words) {
    if (!words || words->empty()) return;
    if (state_.front.isServer()) return;
    if (!state_.visible) setTerminalVisible(true);
    ensureTerminalCoupling();
    // The shell is known once its tab started.
    const terminal::ShellKind shell = state_.local.spec ? state_.local.spec->kind : terminal::ShellKind::other("sh");
    const auto text = TerminalInsertion::quoted(*words, terminal::ShellQuoting::style(shell));
    if (!text) {
        std::string shown;
        for (const char c : filekitcore::unicode::withReplacementCharacters(text.error())) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b == 0x7f) shown += "\xEF\xBF\xBD";
            else shown.push_back(c);
        }
        host_.workspace().post(commands::TransientStatus{
            "„" + shown + "“ wurde nicht eingesetzt: " + shell.name() + " kann Steuerzeichen in Namen nicht sicher lesen.",
            true});
        return;
    }
    insertIntoTerminal(*text);
}

void TerminalDrawerController::insertNamesIntoTerminal(const commands::CommandContext& context) {
    if (!TerminalInsertion::words(context, false)) return;
    if (state_.front.isServer()) return;
    if (!state_.visible) setTerminalVisible(true);
    ensureTerminalCoupling();
    // Names where the shell's folder is certain to be the pane's, full paths everywhere else.
    insertWordsIntoTerminal(TerminalInsertion::namesWords(context, certainTerminalDirectory()));
}

std::optional<filekitcore::FSPath> TerminalDrawerController::certainTerminalDirectory() const {
    const auto& policy = state_.local.policy;
    if (!policy) return std::nullopt;
    if (policy->integration() == terminal::IntegrationState::active) return policy->certainShellCwd();
    // Without hooks: the folder of the shell that holds the terminal, read now.
    const auto front = shellWithoutHooksInFront();
    if (!front || !state_.cwdProbe) return std::nullopt;
    return state_.cwdProbe(*front);
}

void TerminalDrawerController::setTerminalOptionKey(TerminalOptionKey key) {
    state_.optionKey = key;
    for (const auto& session : terminalAllSessions()) session->hostView().optionKey = key;
}

}  // namespace zorvik::paneui
