#pragma once
// The key map editor's questions as window-modal alerts on its window: one at a time, opened
// without a loop of their own, answered once through the reply. A question that cannot be shown
// (no window, another alert up) is answered `cancel` at once, so nothing is lost. Main thread only.

#include "AppShell/Keymap/KeymapEditorModel.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QMessageBox;
class QWidget;

namespace zorvik::appshell {

class KeymapEditorAlerts final : public QObject {
public:
    KeymapEditorAlerts() = default;

    void setWindow(QWidget* window) { window_ = window; }
    bool isAsking() const { return asking_; }
    // The alert shown now, if any.
    QMessageBox* currentAlert() const;

    // Shows the question on the window and replies once, when it is answered.
    void confirm(KeymapEditorQuestion question, KeymapEditorModel::Reply reply);

    // A question's alert, not shown yet; its buttons in the order of `answers`.
    static QMessageBox* makeAlert(KeymapEditorQuestion question, QWidget* parent);
    static std::vector<KeymapEditorAnswer> answers(KeymapEditorQuestion question);

private:
    QPointer<QWidget> window_;
    QPointer<QMessageBox> alert_;
    bool asking_ = false;
};

}  // namespace zorvik::appshell
