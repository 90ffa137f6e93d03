#pragma once
// The plain form of a save conflict in the editor pane: what happened ("Die Datei hat sich seit
// dem Öffnen geändert." or "Die Datei gibt es nicht mehr."), where the file lives, and the
// decisions as buttons (take the other version, save mine as a copy, cancel, save mine). Return
// and Escape cancel, Ctrl+Return saves mine. It has no columns and offers no merge.
// Main thread only.

#include "PaneUI/Editor/EditorConflictPresentation.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace zorvik::paneui {

class EditorConflictChoicesView final : public QWidget, public EditorConflictView {
public:
    explicit EditorConflictChoicesView(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    QWidget* focusTarget() override;
    void show(const EditorConflictRequest& request) override;
    void cancel() override;

    // The button of a decision ("takeTheirs", "saveCopy", "cancel", "saveMine"); null for others.
    QPushButton* button(const std::string& id) const;
    QLabel* summaryLabel() const { return summary_; }
    QLabel* detailLabel() const { return detail_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void decide(commands::ConflictDecision::Kind kind);

    QLabel* summary_;
    QLabel* detail_;
    QPushButton* takeTheirs_;
    QPushButton* saveCopy_;
    QPushButton* cancel_;
    QPushButton* saveMine_;
};

}  // namespace zorvik::paneui
