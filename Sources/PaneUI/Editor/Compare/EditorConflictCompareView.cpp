#include "PaneUI/Editor/Compare/EditorConflictCompareView.h"

#include "Commands/Editor/EditorPrompting.h"
#include "Commands/Keymap/Keymap.h"
#include "PaneUI/Editor/Compare/EditorCompareView.h"
#include "PaneUI/Editor/Compare/EditorConflictCompare.h"

#include <QVBoxLayout>

namespace zorvik::paneui {

namespace {

EditorLocationLabel locationOf(const EditorConflictRequest::Location& location) {
    return location.server ? EditorLocationLabel::server(*location.server) : EditorLocationLabel::local();
}

std::optional<EditorMergeOffer> offerOf(const std::optional<EditorConflictRequest::MergeOffer>& merge) {
    if (!merge) return std::nullopt;
    return merge->possible ? EditorMergeOffer::possible() : EditorMergeOffer::refused(merge->refusal);
}

}  // namespace

EditorConflictCompareView::EditorConflictCompareView(QWidget* parent)
    : QWidget(parent), compare_(new EditorCompareView(this)) {
    setObjectName(QStringLiteral("editor.conflict"));
    // The list below the pane's middle stays covered while the comparison shows.
    setAutoFillBackground(true);
    setMinimumWidth(0);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(compare_);
    setFocusProxy(compare_);

    // The window's key map, or the built-in one while the window gives none.
    const auto map = [this] { return keymap ? keymap() : commands::Keymap::builtInPreset(); };
    compare_->keymap = map;
    compare_->chordCommand = [map](const commands::KeyChord& chord) { return map().command(chord); };
    compare_->onDecision = [this](commands::ConflictDecision decision) {
        // The owner may take this view down from its callback.
        if (auto decided = onDecision) decided(decision);
    };
}

EditorConflictCompareView::~EditorConflictCompareView() = default;

QWidget* EditorConflictCompareView::focusTarget() { return compare_; }

void EditorConflictCompareView::show(const EditorConflictRequest& request) {
    compare_->show(request.fileName, request.mine, request.theirs, request.modified, locationOf(request.location),
                   offerOf(request.merge));
    QWidget::show();
}

void EditorConflictCompareView::cancel() {
    if (const auto id = compare_->cancelID()) compare_->decide(*id);
}

}  // namespace zorvik::paneui
