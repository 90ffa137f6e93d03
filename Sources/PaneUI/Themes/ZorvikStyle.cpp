#include "PaneUI/Themes/ZorvikStyle.h"

#include <QApplication>
#include <QStyleFactory>

#include <atomic>

namespace zorvik::paneui {

namespace {
std::atomic<int> delayMilliseconds{-1};  // negative: the base style's delay
}  // namespace

ZorvikStyle::ZorvikStyle(QStyle* base) : QProxyStyle(base) {}

int ZorvikStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    if (hint == SH_ToolTip_WakeUpDelay) {
        if (int delay = delayMilliseconds.load(); delay >= 0) return delay;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void ZorvikStyle::setToolTipDelay(std::optional<int> milliseconds) {
    delayMilliseconds.store(milliseconds ? std::max(0, *milliseconds) : -1);
}

std::optional<int> ZorvikStyle::toolTipDelay() {
    int delay = delayMilliseconds.load();
    if (delay < 0) return std::nullopt;
    return delay;
}

void ZorvikStyle::install(const QString& baseName) {
    QStyle* current = QApplication::style();
    QString name = baseName;
    if (name.isEmpty()) {
        if (dynamic_cast<ZorvikStyle*>(current)) return;
        name = current ? current->name() : QStringLiteral("Fusion");
    } else if (auto* ours = dynamic_cast<ZorvikStyle*>(current); ours && ours->baseStyle() &&
               ours->baseStyle()->name().compare(name, Qt::CaseInsensitive) == 0) {
        return;
    }
    QStyle* base = QStyleFactory::create(name);
    if (!base) base = QStyleFactory::create(QStringLiteral("Fusion"));
    QApplication::setStyle(new ZorvikStyle(base));
}

}  // namespace zorvik::paneui
