#include "AppShell/Theme/SheetChrome.h"

#include <QLayout>
#include <QStyle>
#include <QWidget>

namespace zorvik::appshell::SheetChrome {

QMargins standardMargins(const QWidget& widget) {
    const QStyle* style = widget.style();
    return {style->pixelMetric(QStyle::PM_LayoutLeftMargin), style->pixelMetric(QStyle::PM_LayoutTopMargin),
            style->pixelMetric(QStyle::PM_LayoutRightMargin), style->pixelMetric(QStyle::PM_LayoutBottomMargin)};
}

void apply(QWidget& sheet, QLayout& content, bool wide) {
    if (wide) {
        content.setContentsMargins(0, 0, 0, 0);
        sheet.setMinimumSize(wideMinWidth, wideMinHeight);
        return;
    }
    content.setContentsMargins(standardMargins(sheet));
    sheet.setMinimumWidth(narrowMinWidth);
}

}  // namespace zorvik::appshell::SheetChrome
