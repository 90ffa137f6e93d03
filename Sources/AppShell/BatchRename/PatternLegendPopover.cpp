#include "AppShell/BatchRename/PatternLegendPopover.h"

#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/Localization.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeFonts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik::appshell {

namespace {
namespace legendparts {

QString text(const char* german) {
    return QString::fromStdString(commands::localized(commands::LocalizationValue(german)));
}

QLabel* label(const QString& shown, const QFont& font, bool hidden) {
    auto* l = new QLabel(shown);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (hidden) {
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText,
                         paneui::ZorvikTheme::SystemLook::color(paneui::ThemeRole::hidden));
        l->setPalette(palette);
    }
    return l;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// At most two lines of `text` at `width` in `font`, the second cut at the end.
QString twoLines(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    QString first;
    QString rest = text;
    // Break the first line at the last blank that fits, else wherever it fills up.
    if (metrics.horizontalAdvance(text) <= width) return text;
    int cut = 0;
    for (int i = 1; i <= text.size(); ++i) {
        if (metrics.horizontalAdvance(text.left(i)) > width) break;
        cut = i;
    }
    const int blank = text.lastIndexOf(QLatin1Char(' '), cut);
    if (blank > 0) cut = blank + 1;
    first = text.left(cut).trimmed();
    rest = text.mid(cut).trimmed();
    return first + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideRight, width);
}

// One row of the legend: a button without chrome over its whole rectangle, gaps included.
class LegendRow final : public QWidget {
public:
    explicit LegendRow(std::function<void()> activate) : activate_(std::move(activate)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate_();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return activate_();
        }
        QWidget::keyPressEvent(event);
    }
    void enterEvent(QEnterEvent* event) override {
        QWidget::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QWidget::leaveEvent(event);
        update();
    }
    void paintEvent(QPaintEvent*) override {
        if (!underMouse() && !hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.15);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    std::function<void()> activate_;
};

}  // namespace legendparts
}  // namespace

PatternLegendPopover::PatternLegendPopover(std::vector<PatternLegend::Entry> entries,
                                           std::function<void(const std::string&)> insert,
                                           std::function<void()> openHelp, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    using namespace legendparts;
    namespace Theme = paneui::ZorvikTheme;
    setAttribute(Qt::WA_NoMouseReplay);  // the click that closes the popover goes nowhere else
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(width, height);
    setAccessibleName(text("Platzhalter-Legende"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    // 8 round the header, and the rows' own 4 on both sides so that the columns line up.
    headerRow->setContentsMargins(12, 8, 12, 8);
    headerRow->setSpacing(8);
    QLabel* tokenHead = label(text("Platzhalter"), Theme::captionFont(), true);
    // The token column is 56 wide, or as wide as its heading needs in the desktop's font.
    const int tokenWidth = std::max(tokenColumn, tokenHead->sizeHint().width());
    tokenHead->setFixedWidth(tokenWidth);
    QLabel* exampleHead = label(text("Beispiel"), Theme::captionFont(), true);
    exampleHead->setFixedWidth(exampleColumn);
    headerRow->addWidget(tokenHead);
    headerRow->addWidget(label(text("Bedeutung"), Theme::captionFont(), true), 1);
    headerRow->addWidget(exampleHead);
    column->addWidget(header);
    column->addWidget(divider());

    auto* rowsHolder = new QWidget;
    auto* rowsColumn = new QVBoxLayout(rowsHolder);
    rowsColumn->setContentsMargins(8, 4, 8, 4);
    rowsColumn->setSpacing(2);
    QFont mono = Theme::monoFont();
    mono.setPointSizeF(Theme::bodyFont().pointSizeF());
    const QString tip = text("Platzhalter an der Schreibmarke einfügen");
    for (const PatternLegend::Entry& entry : entries) {
        auto* row = new LegendRow([insert, token = entry.token] {
            if (insert) insert(token);
        });
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 4, 4, 4);
        line->setSpacing(8);
        QLabel* token = label(QString::fromStdString(entry.token), mono, false);
        token->setFixedWidth(tokenWidth);
        QLabel* meaning = label(QString::fromStdString(PatternLegend::meaning(entry.kind)), Theme::bodyFont(), false);
        meaning->setWordWrap(true);
        const QString exampleText =
            QString::fromStdString(entry.exampleInput) + QStringLiteral(" \u2192 ") + QString::fromStdString(entry.exampleOutput);
        QLabel* example = label(twoLines(exampleText, Theme::calloutFont(), exampleColumn), Theme::calloutFont(), true);
        example->setFixedWidth(exampleColumn);
        for (QLabel* part : {token, meaning, example}) part->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(token, 0, Qt::AlignTop);
        line->addWidget(meaning, 1, Qt::AlignTop);
        line->addWidget(example, 0, Qt::AlignTop);
        row->setObjectName(QString::fromStdString(entry.token));
        zorvikHelp(row, tip);
        rowsColumn->addWidget(row);
        rows_.push_back(row);
    }
    rowsColumn->addStretch(1);

    list_ = new QScrollArea;
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setWidget(rowsHolder);
    column->addWidget(list_, 1);
    column->addWidget(divider());

    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(8, 8, 8, 8);
    QLabel* hint = label(text("Klick auf eine Zeile fügt den Platzhalter an der Schreibmarke ein."),
                         Theme::captionFont(), true);
    hint->setWordWrap(true);
    footerRow->addWidget(hint, 1, Qt::AlignVCenter);
    footerRow->addSpacing(8);
    help_ = new QPushButton(text("Mehr in der Hilfe"));
    help_->setFont(Theme::smallFont());
    help_->setAutoDefault(false);
    connect(help_, &QPushButton::clicked, this, [openHelp] {
        if (openHelp) openHelp();
    });
    footerRow->addWidget(help_, 0, Qt::AlignVCenter);
    column->addWidget(footer);
}

void PatternLegendPopover::popUpBelow(const QWidget& anchor) {
    const QPoint bottom = anchor.mapToGlobal(QPoint(anchor.width() / 2, anchor.height()));
    QPoint topLeft(bottom.x() - width / 2, bottom.y());
    if (const QScreen* screen = anchor.screen()) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width + 1)));
        if (topLeft.y() + height > area.bottom() + 1) {
            const int above = anchor.mapToGlobal(QPoint(0, 0)).y() - height;
            if (above >= area.top()) topLeft.setY(above);
        }
    }
    move(topLeft);
    show();
}

}  // namespace zorvik::appshell
