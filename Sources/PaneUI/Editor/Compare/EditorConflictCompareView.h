#pragma once
// A save conflict in the editor pane, side by side: the user's text against the file on disk in
// the compare view, with the conflict's decisions and, where the two versions can be merged, the
// merge mode. The window hands the conflict over as a request and learns the outcome through
// `onDecision`; the compare view's key hints and merge keys follow the window's key map.
// Main thread only.

#include "PaneUI/Editor/EditorConflictPresentation.h"

#include <QWidget>

namespace zorvik::paneui {

class EditorCompareView;

class EditorConflictCompareView final : public QWidget, public EditorConflictView {
public:
    explicit EditorConflictCompareView(QWidget* parent = nullptr);
    ~EditorConflictCompareView() override;

    QWidget* widget() override { return this; }
    QWidget* focusTarget() override;
    void show(const EditorConflictRequest& request) override;
    void cancel() override;
    using QWidget::show;

    EditorCompareView& compare() const { return *compare_; }
    // None: a narrow window clips the comparison instead of growing.
    QSize minimumSizeHint() const override { return {0, 0}; }

private:
    EditorCompareView* compare_;
};

}  // namespace zorvik::paneui
