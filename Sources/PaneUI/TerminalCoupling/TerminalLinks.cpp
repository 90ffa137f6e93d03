// Ctrl-clicked text of a terminal tab: web addresses go to the desktop's handler (web and mail
// only), paths of local files and folders open in the panes or, with Ctrl+Alt, in the editor at
// their line and column. Each click is a chain of its own on the main thread; the file system is
// asked on a worker, and every step after a wait looks at the panes as they are then.

#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"

#include "Commands/Editor/EditorStore.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/TerminalCoupling/TerminalWindowHost.h"
#include "PaneUI/Window/EditorHostState.h"
#include "Terminal/Follow/FollowPolicy.h"
#include "Terminal/Links/TerminalLinkResolver.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace zorvik::paneui {

using commands::PaneSide;
using filekitcore::FSPath;
using filekitcore::FileKind;
using terminal::TerminalLinkCandidate;
using terminal::TerminalLinkTarget;

namespace {

std::string linkHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// The scheme of a web address, lower-cased; empty without one.
std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// Text printed by any program must not start whatever the desktop registered for other schemes.
bool opensAsWebLink(const std::string& url) {
    const std::string scheme = schemeOf(url);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

void openWithDesktop(const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

std::optional<filekitcore::FileItem> entryWithPath(const commands::PaneState& pane, const FSPath& path) {
    const auto parent = path.parent();
    if (pane.isVirtual() || !parent || !(pane.location.path == *parent)) return std::nullopt;
    for (const auto& item : static_cast<const std::vector<filekitcore::FileItem>&>(pane.entries)) {
        if (pane.path(item) == path) return item;
    }
    return std::nullopt;
}

constexpr const char* refusedSchemeText = "Link nicht ge\u00F6ffnet: nur Web- und Mail-Adressen.";
constexpr const char* serverLinkHintText = "Strg-Klick \u00F6ffnet in dieser Lasche nur Web-Links.";

}  // namespace

void TerminalDrawerController::installTerminalLinks(TerminalSession& session,
                                                    const std::optional<TerminalTabID>& serverTab) {
    QPointer<TerminalDrawerController> weak(this);
    session.setOnOpenLink([weak, serverTab](const TerminalLinkClick& click) {
        if (!weak) return;
        // Its own task: the click returns to the view at once.
        weak->host_.workspace().mainQueue().post([weak, click, serverTab] {
            if (weak) weak->handleTerminalLink(click, serverTab);
        });
    });
}

void TerminalDrawerController::handleTerminalLink(const TerminalLinkClick& click,
                                                  const std::optional<TerminalTabID>& serverTab) {
    const std::string home = linkHome();
    std::string base = home;
    const auto& policy = state_.local.policy;
    if (policy && policy->shellCwd() && policy->shellCwd()->isLocal()) {
        base = policy->shellCwd()->posix();
    } else if (const FSPath& active = host_.workspace().source().pane().location.path; active.isLocal()) {
        base = active.posix();
    }
    const TerminalLinkTarget target = terminal::TerminalLinkResolver::resolve(click.link, click.commandCwd, base, home);
    if (const auto* web = std::get_if<TerminalLinkTarget::Web>(&target.value)) {
        if (!opensAsWebLink(web->url)) {
            host_.workspace().post(commands::TransientStatus{refusedSchemeText, true});
            return;
        }
        if (webLinkOpener) {
            webLinkOpener(web->url);
        } else {
            openWithDesktop(web->url);
        }
        return;
    }
    const auto* path = std::get_if<TerminalLinkTarget::Path>(&target.value);
    if (!path) return;
    if (serverTab) return announceServerLinkHint(*serverTab);
    auto candidates = terminal::TerminalLinkResolver::candidates(click.link, click.commandCwd, base, home);
    if (candidates.empty()) candidates.push_back(TerminalLinkCandidate{path->path, path->line, path->column});
    openTerminalPath(std::move(candidates), path->path, click.intent);
}

void TerminalDrawerController::announceServerLinkHint(const TerminalTabID& tab) {
    const auto index = serverTabIndex(tab);
    if (!index || state_.serverTabs[*index].linkHintShown) return;
    state_.serverTabs[*index].linkHintShown = true;
    host_.workspace().post(commands::TransientStatus{serverLinkHintText, false});
}

void TerminalDrawerController::postNotFound(const std::string& text) {
    host_.workspace().post(commands::TransientStatus{"nicht gefunden: " + text, true});
}

commands::PaneStore* TerminalDrawerController::usableOppositeStore() const {
    commands::WorkspaceStore& workspace = host_.workspace();
    const PaneSide other = commands::otherSide(workspace.activeSide());
    if (workspace.quickViewSide() == other || workspace.editorSide() == other) return nullptr;
    commands::PaneStore& store = *workspace.pane(other);
    if (store.stack().active().isLocked || !store.pane().location.path.isLocal()) return nullptr;
    return &workspace.target();
}

void TerminalDrawerController::openTerminalPath(std::vector<TerminalLinkCandidate> candidates, std::string notFound,
                                                TerminalLinkIntent intent, std::function<void()> done) {
    if (candidates.empty()) {
        postNotFound(notFound);
        if (done) done();
        return;
    }
    const TerminalLinkCandidate candidate = candidates.front();
    candidates.erase(candidates.begin());
    const FSPath path(filekitcore::FSEndpoint::local(), candidate.path);
    QPointer<TerminalDrawerController> weak(this);
    // Answered on the main thread; the controller may be gone by then.
    auto answered = [weak, path, candidate, candidates = std::move(candidates), notFound = std::move(notFound), intent,
                     done = std::move(done)](std::optional<FileKind> kind) mutable {
        if (!weak) return;
        if (!kind) return weak->openTerminalPath(std::move(candidates), std::move(notFound), intent, std::move(done));
        auto toInt = [](std::optional<std::int64_t> v) -> std::optional<int> {
            if (!v) return std::nullopt;
            return static_cast<int>(std::min<std::int64_t>(*v, std::numeric_limits<int>::max()));
        };
        if (intent == TerminalLinkIntent::editor && *kind != FileKind::directory)
            return weak->openTerminalFileInEditor(path, toInt(candidate.line), toInt(candidate.column), std::move(done));
        commands::PaneStore* target = weak->usableOppositeStore();
        if (!target) target = &weak->host_.workspace().source();
        const commands::PaneState& pane = target->pane();
        if (*kind == FileKind::directory) {
            if (pane.isVirtual() || !(pane.location.path == path)) target->navigate(path);
        } else {
            const auto parent = path.parent();
            const auto last = path.lastComponent();
            if (parent && last) {
                if (const auto entry = entryWithPath(pane, path)) {
                    target->setCursor(commands::CursorRow::item(pane.key(*entry)));
                } else {
                    target->navigate(*parent, *last);
                }
            }
        }
        if (done) done();
    };
    commands::WorkspaceStore& workspace = host_.workspace();
    workspace.workers().submit([fs = workspace.services().fileSystem, main = &workspace.mainQueue(), path,
                                answered = std::move(answered)]() mutable {
        std::optional<FileKind> kind;
        if (fs) {
            if (auto resolved = fs->resolvedKind(path)) kind = *resolved;
        }
        fs.reset();
        main->post([answered = std::move(answered), kind]() mutable { answered(kind); });
    });
}

void TerminalDrawerController::openTerminalFileInEditor(const FSPath& path, std::optional<int> line,
                                                        std::optional<int> column, std::function<void()> done) {
    const auto parent = path.parent();
    const auto last = path.lastComponent();
    if (!parent || !last) {
        if (done) done();
        return;
    }
    commands::WorkspaceStore& workspace = host_.workspace();
    const PaneSide side = workspace.activeSide();
    const std::shared_ptr<commands::PaneStore> store = workspace.pane(side);
    QPointer<TerminalDrawerController> weak(this);
    auto open = [weak, side, store, path, line, column, done = std::move(done)]() {
        if (!weak) return;
        commands::WorkspaceStore& workspace = weak->host_.workspace();
        const auto entry = entryWithPath(store->pane(), path);
        // The user may have switched sides while the folder listed.
        if (workspace.activeSide() != side || workspace.pane(side) != store || !entry) {
            weak->postNotFound(path.posix());
            if (done) done();
            return;
        }
        store->setCursor(commands::CursorRow::item(store->pane().key(*entry)));
        workspace.openEditor();
        if (workspace.editorSide() && line) {
            weak->host_.editorHost().pendingCaret =
                EditorHostState::PendingCaret{path, *line, column ? std::optional<std::int64_t>(*column) : std::nullopt,
                                              workspace.editorOpenRequest()};
            weak->applyPendingCaretToShownText(path);
        }
        if (done) done();
    };
    if (entryWithPath(store->pane(), path)) return open();
    store->navigate(*parent, *last);
    store->awaitListingSettled([open = std::move(open)](auto&&...) { open(); });
}

void TerminalDrawerController::applyPendingCaretToShownText(const FSPath& path) {
    commands::WorkspaceStore& workspace = host_.workspace();
    const auto side = workspace.editorSide();
    const auto shown = std::dynamic_pointer_cast<commands::EditorStore>(workspace.editor());
    // Only the file's current text on screen takes the caret now; a text still loading takes it
    // when the editor host shows it.
    if (!side || !shown || !(shown->path() == path) || shown->loadID() != host_.editorHost().shownLoadID ||
        host_.editorHost().showsLoading)
        return;
    applyPendingCaret(host_.pane(*side).buildEditorView(), path);
}

void TerminalDrawerController::applyPendingCaret(EditorView& editor, const FSPath& path) {
    auto& pending = host_.editorHost().pendingCaret;
    if (!pending) return;
    if (pending->request == host_.workspace().editorOpenRequest()) {
        // Another file is shown first: the caret waits for its own.
        if (!(pending->path == path)) return;
        if (editor.showsText()) editor.placeCaret(pending->line, pending->column);
    }
    pending.reset();
}

}  // namespace zorvik::paneui
