#include "PaneUI/Themes/ZorvikStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>

#include <atomic>

namespace zorvik::paneui {

namespace {
std::atomic<int> delayMilliseconds{-1};  // negative: the base style's delay

// A style's icon, asked of the style when it is first drawn or measured. Without its style (a
// style switch deletes the old one) it asks the application's.
class DeferredStandardIcon final : public QIconEngine {
public:
    DeferredStandardIcon(const QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        : style_(style), which_(which), widget_(widget) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QIconEngine* clone() const override {
        auto* copy = new DeferredStandardIcon(style_.data(), which_, widget_.data());
        copy->made_ = made_;
        return copy;
    }
    QString key() const override { return QStringLiteral("DeferredStandardIcon"); }

private:
    const QIcon& icon() {
        if (!made_) {
            const QStyle* style = style_ ? style_.data() : QApplication::style();
            made_ = style ? style->standardIcon(which_, nullptr, widget_.data()) : QIcon();
        }
        return *made_;
    }

    QPointer<const QStyle> style_;
    QStyle::StandardPixmap which_;
    QPointer<const QWidget> widget_;
    std::optional<QIcon> made_;
};

}  // namespace

ZorvikStyle::ZorvikStyle(QStyle* base) : QProxyStyle(base) {}

int ZorvikStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    if (hint == SH_ToolTip_WakeUpDelay) {
        if (int delay = delayMilliseconds.load(); delay >= 0) return delay;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon ZorvikStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    if ((icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton) && !option)
        return QIcon(new DeferredStandardIcon(baseStyle(), icon, widget));
    return QProxyStyle::standardIcon(icon, option, widget);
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
