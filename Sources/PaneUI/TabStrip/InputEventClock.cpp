#include "PaneUI/TabStrip/InputEventClock.h"

#include <QCoreApplication>
#include <QInputEvent>
#include <QObject>

#include <algorithm>

namespace zorvik::paneui::InputEventClock {

namespace {

std::uint64_t newest = 0;
int clickCount = 1;

class Recorder final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Wheel:
            case QEvent::TouchBegin:
            case QEvent::TabletPress: {
                newest = std::max<std::uint64_t>(newest, static_cast<QInputEvent*>(event)->timestamp());
                if (event->type() == QEvent::MouseButtonPress) clickCount = 1;
                if (event->type() == QEvent::MouseButtonDblClick) clickCount = 2;
                break;
            }
            default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void install() {
    static Recorder* recorder = nullptr;
    if (recorder || !QCoreApplication::instance()) return;
    recorder = new Recorder(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(recorder);
}

std::uint64_t latest() { return newest; }

int currentClickCount() { return clickCount; }

}  // namespace zorvik::paneui::InputEventClock
