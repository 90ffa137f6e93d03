#include "AppShell/Theme/SheetChrome.h"

#include <QLayout>
#include <QStyle>
#include <QWidget>

namespace zorvik::appshell::SheetChrome {

void apply(QWidget& sheet, QLayout& content, bool wide) {
    if (wide) {
        content.setContentsMargins(0, 0, 0, 0);
        sheet.setMinimumSize(wideMinWidth, wideMinHeight);
        return;
    }
    QStyle* style = sheet.style();
    content.setContentsMargins(style->pixelMetric(QStyle::PM_LayoutLeftMargin),
                               style->pixelMetric(QStyle::PM_LayoutTopMargin),
                               style->pixelMetric(QStyle::PM_LayoutRightMargin),
                               style->pixelMetric(QStyle::PM_LayoutBottomMargin));
    sheet.setMinimumWidth(narrowMinWidth);
}

}  // namespace zorvik::appshell::SheetChrome
