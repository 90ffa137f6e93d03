#pragma once
// A sheet of a window: a window-modal dialog around one content widget. It names the help topic
// of its content, or the file operations' topic when the content names none.

#include "AppShell/Help/HelpTopicProviding.h"

#include <QDialog>
#include <QPointer>

namespace zorvik::appshell {

class SheetWindow : public QDialog, public HelpTopicProviding {
    Q_OBJECT
public:
    explicit SheetWindow(QWidget* parent = nullptr);

    // Lays `content` into the sheet, which takes it over.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    HelpTopic helpTopic() const override;

private:
    QPointer<QWidget> content_;
};

}  // namespace zorvik::appshell
