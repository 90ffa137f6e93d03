#pragma once
// The application's style: the desktop's (or Fusion, when we switch to dark ourselves) with the
// user's tooltip delay.

#include <QProxyStyle>

#include <optional>

namespace zorvik::paneui {

class ZorvikStyle final : public QProxyStyle {
public:
    // Takes ownership of `base`.
    explicit ZorvikStyle(QStyle* base);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    // The base style's icons; those of a tool or menu bar's extension button (which every menu bar
    // asks for when it is made, and shows only when its entries do not fit) are read when first
    // drawn. Reading that picture at once is the process's first picture read that guesses its
    // format, and that loads every image plug-in Qt has.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // The tooltip delay in milliseconds; none keeps the base style's delay.
    static void setToolTipDelay(std::optional<int> milliseconds);
    static std::optional<int> toolTipDelay();

    // Makes the application's style a ZorvikStyle over the style named `baseName` (the current
    // style's name when empty). Main thread, after the application object.
    static void install(const QString& baseName = {});
};

}  // namespace zorvik::paneui
