// The pane's side of the editor: the editor view and the conflict view, built once on first use
// and kept for the pane's life, the views of the editor mode, and the keys while the pane edits.

#include "Commands/Keymap/KeyChord.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Editor/EditorConflictPresentation.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/PaneView/QuickSearchOverlay.h"
#include "PaneUI/Preview/PreviewHeadView.h"

#include <QVBoxLayout>

namespace zorvik::paneui {

namespace {

bool isPlainEscape(const commands::KeyChord& chord) {
    return chord.key().kind() == commands::KeyKind::escape && chord.modifiers().empty();
}

}  // namespace

EditorView* PaneViewController::builtEditorView() const { return builtEditorView_.data(); }

EditorView& PaneViewController::buildEditorView() {
    if (builtEditorView_) return *builtEditorView_;
    auto* view = new EditorView;
    builtEditorView_ = view;
    // Without text to show (a reason, "lädt …") the view itself keeps the keyboard in the pane.
    view->setFocusPolicy(Qt::StrongFocus);
    view->setHighlighter(editorHighlighter_);
    QPointer<PaneViewController> weak(this);
    view->textView()->setKeyChordHandler([weak](const commands::KeyChord& chord, KeyChordReply reply) {
        reply(weak && weak->editorKeyChord(chord));
    });
    view->onCardEscape = [weak] {
        if (weak) weak->workspace_->closeEditor(commands::EditorExitWay::escape);
    };
    view->textView()->onFocusIn = [weak] {
        if (weak) weak->makeActiveSide();
    };
    EditorHeadView* head = view->head();
    head->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The head joins the pane's head stack before it may show: on its own it would be a window.
    if (const int index = headStack_->indexOf(previewHead_); index >= 0) {
        headStack_->insertWidget(index + 1, head);
    } else {
        head->setParent(stackHolder_);
    }
    std::vector<QWidget*> below;
    if (builtConflictView_) below.push_back(builtConflictView_->widget());
    if (builtCompareList_ && builtCompareList_->view()) below.push_back(builtCompareList_->view());
    addMiddleChild(view, below);
    const bool editing = contentMode_ == PaneContentMode::editor;
    head->setVisible(editing);
    view->setVisible(editing);
    return *view;
}

EditorConflictView& PaneViewController::buildConflictView(const EditorConflictViewMaker& make) {
    if (builtConflictView_) return *builtConflictView_;
    builtConflictView_ = make();
    QWidget* widget = builtConflictView_->widget();
    conflictWidgetAlive_ = widget;
    widget->hide();
    std::vector<QWidget*> below;
    if (builtCompareList_ && builtCompareList_->view()) below.push_back(builtCompareList_->view());
    addMiddleChild(widget, below);
    widget->hide();
    return *builtConflictView_;
}

void PaneViewController::releaseConflictView() {
    // The view's widget lives in the card; a card already gone has taken it along.
    if (!conflictWidgetAlive_) (void)builtConflictView_.release();
    builtConflictView_.reset();
}

void PaneViewController::applyEditorMode() {
    if (contentMode_ == PaneContentMode::editor) {
        EditorView& view = buildEditorView();
        view.head()->show();
        view.show();
        view.raise();
        quickSearchOverlay_->raise();
        return;
    }
    if (!builtEditorView_) return;
    builtEditorView_->head()->hide();
    builtEditorView_->hide();
}

QWidget* PaneViewController::editorFocusTarget() {
    if (builtConflictView_ && builtConflictView_->widget()->isVisible()) return builtConflictView_->focusTarget();
    EditorView& view = buildEditorView();
    if (!view.showsText()) return &view;
    return view.textView();
}

void PaneViewController::handleEditor(const commands::KeyChord& chord, std::function<void(bool)> done) {
    if (isPlainEscape(chord)) {
        workspace_->closeEditor(commands::EditorExitWay::escape);
        return done(true);
    }
    performInWorkspace(chord, std::move(done));
}

bool PaneViewController::editorKeyChord(const commands::KeyChord& chord) {
    if (isPlainEscape(chord)) {
        workspace_->closeEditor(commands::EditorExitWay::escape);
        return true;
    }
    if (!workspace_->keymap().command(chord)) return false;
    // The view needs its answer now; the command runs on the pane's ordinary path afterwards.
    QPointer<PaneViewController> weak(this);
    workspace_->mainQueue().post([weak, chord] {
        if (weak) weak->handle(chord, [](bool) {});
    });
    return true;
}

}  // namespace zorvik::paneui
