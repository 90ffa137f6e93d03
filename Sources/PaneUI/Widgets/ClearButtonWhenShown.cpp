#include "PaneUI/Widgets/ClearButtonWhenShown.h"

#include <QEvent>
#include <QLineEdit>
#include <QObject>

namespace zorvik::paneui {

namespace {

// Enables the clear button of the field it watches on the field's first show, then goes.
class ClearButtonOnShow final : public QObject {
public:
    explicit ClearButtonOnShow(QLineEdit& field) : QObject(&field), field_(field) { field.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &field_ && event->type() == QEvent::Show) {
            field_.removeEventFilter(this);
            field_.setClearButtonEnabled(true);
            deleteLater();
        }
        return false;
    }

private:
    QLineEdit& field_;
};

}  // namespace

void enableClearButtonWhenShown(QLineEdit& field) {
    if (field.isVisible()) {
        field.setClearButtonEnabled(true);
        return;
    }
    new ClearButtonOnShow(field);
}

}  // namespace zorvik::paneui
