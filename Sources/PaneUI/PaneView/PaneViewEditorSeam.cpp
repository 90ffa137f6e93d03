// The pane's side of the editor in its content modes: the editor view made on first need, its head
// and view shown only in editor mode, and the chords of editor mode.

#include "Commands/Keymap/KeyChord.h"
#include "Commands/Workspace/WorkspaceNeighbours.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Preview/PreviewHeadView.h"

#include <QPointer>
#include <QVBoxLayout>

namespace zorvik::paneui {

using commands::KeyChord;
using commands::KeyKind;

EditorView& PaneViewController::buildEditorView() {
    if (builtEditorView_) return *builtEditorView_;
    auto* editor = new EditorView;
    builtEditorView_ = editor;
    editor->setHighlighter(editorHighlighter_);
    editor->hide();
    editor->setParent(contentArea_);
    if (EditorHeadView* head = editor->head()) {
        head->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        head->hide();
        headStack_->insertWidget(headStack_->indexOf(previewHead_) + 1, head);
    }
    QPointer<PaneViewController> weak(this);
    editor->textView()->setKeyChordHandler([weak](const KeyChord& chord, KeyChordReply reply) {
        reply(weak && weak->editorKeyChord(chord));
    });
    return *editor;
}

void PaneViewController::showEditorViews(bool shown) {
    if (!builtEditorView_) return;
    if (EditorHeadView* head = builtEditorView_->head()) head->setVisible(shown);
    builtEditorView_->setVisible(shown);
    if (shown) builtEditorView_->raise();
}

void PaneViewController::handleEditor(const KeyChord& chord, std::function<void(bool)> done) {
    if (chord.key().kind() == KeyKind::escape && chord.modifiers().empty()) {
        workspace_->closeEditor(commands::EditorExitWay::escape);
        return done(true);
    }
    performInWorkspace(chord, std::move(done));
}

bool PaneViewController::editorKeyChord(const KeyChord& chord) {
    if (chord.key().kind() == KeyKind::escape && chord.modifiers().empty()) {
        workspace_->closeEditor(commands::EditorExitWay::escape);
        return true;
    }
    if (!isBound(chord)) return false;
    // The editor needs its answer now; the command runs later through the pane's chord path.
    QPointer<PaneViewController> weak(this);
    workspace_->mainQueue().post([weak, chord] {
        if (weak) weak->handle(chord, [](bool) {});
    });
    return true;
}

}  // namespace zorvik::paneui
