#include "PaneUI/StatusLine/StatusLineView.h"

#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QPainter>
#include <QPointer>

#include <cmath>
#include <memory>

namespace zorvik::paneui {

namespace {
constexpr int sideInset = 12;
constexpr int labelGap = 8;
constexpr int symbolGap = 4;
}  // namespace

// The hint or failure symbol in front of a transient message.
class MessageSymbol final : public QWidget {
public:
    explicit MessageSymbol(QWidget* parent) : QWidget(parent) { hide(); }
    StatusLineView::MessageSymbolKind kind = StatusLineView::MessageSymbolKind::none;

protected:
    void paintEvent(QPaintEvent*) override {
        if (kind == StatusLineView::MessageSymbolKind::none) return;
        const bool failure = kind == StatusLineView::MessageSymbolKind::failure;
        const QPixmap image =
            SymbolImages::tinted(failure ? "exclamationmark.triangle.fill" : "info.circle.fill", size(),
                                 failure ? ZorvikTheme::markColor() : ZorvikTheme::accent(), devicePixelRatioF());
        QPainter(this).drawPixmap(0, 0, image);
    }
};

StatusLineView::StatusLineView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(lineHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    messageSymbol_ = new MessageSymbol(this);
    leadingLabel_ = new ElidingLabel(Qt::ElideRight, this);
    // The summary is a sentence of counts: it loses whole words from its end, never a word's
    // middle, so the counts at its start stay readable.
    leadingLabel_->setElidesWholeWords(true);
    trailingLabel_ = new ElidingLabel(Qt::ElideNone, this);
    for (ElidingLabel* label : {leadingLabel_, trailingLabel_}) {
        label->setFont(ZorvikTheme::bodyFont());
        label->setRole(ThemeRole::text);
    }
    highlightStateElement_ = new QWidget(this);
    highlightStateElement_->setObjectName(QStringLiteral("zorv.preview.highlightState"));
    highlightStateElement_->setAttribute(Qt::WA_TransparentForMouseEvents);
    highlightStateElement_->hide();

    auto metrics = std::make_shared<QFontMetricsF>(ZorvikTheme::bodyFont());
    measure = [metrics](const QString& text) {
        return text.isEmpty() ? 0.0 : std::ceil(metrics->horizontalAdvance(text));
    };

    QPointer<StatusLineView> self(this);
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([self] {
        if (self) self->update();
    });
    layoutParts();
}

StatusLineView::~StatusLineView() = default;

QWidget& StatusLineView::messageSymbol() const { return *messageSymbol_; }

void StatusLineView::setSummaryText(std::string text) {
    summaryText_ = std::move(text);
    render();
}

void StatusLineView::setFreeSpaceText(std::string text) {
    freeSpaceText_ = std::move(text);
    updateFreeSpaceForm();
}

void StatusLineView::setFreeSpaceShortText(std::string text) {
    freeSpaceShortText_ = std::move(text);
    updateFreeSpaceForm();
}

void StatusLineView::setTransientText(std::optional<std::string> text) {
    if (text == transientText_) return;
    transientText_ = std::move(text);
    render();
}

void StatusLineView::render() {
    ++renderCount_;
    leadingLabel_->setText(QString::fromStdString(transientText_.value_or(summaryText_)));
    // A failure shows by its symbol, never by the colour of the text.
    leadingLabel_->setRole(ThemeRole::text);
    if (previewHighlightAccessibility_) leadingLabel_->setAccessibleDescription(leadingLabel_->text());
    applyMessageSymbol();
    updateFreeSpaceForm();
}

void StatusLineView::applyMessageSymbol() {
    MessageSymbolKind kind = MessageSymbolKind::none;
    if (transientText_) kind = transientIsFailure ? MessageSymbolKind::failure : MessageSymbolKind::hint;
    if (kind == shownMessageSymbol_) return;
    shownMessageSymbol_ = kind;
    messageSymbol_->kind = kind;
    messageSymbol_->setVisible(kind != MessageSymbolKind::none);
    messageSymbol_->setAccessibleDescription(kind == MessageSymbolKind::none ? QString()
                                             : kind == MessageSymbolKind::hint ? paneUIString("Hinweis")
                                                                               : paneUIString("Fehler"));
    messageSymbol_->update();
    layoutParts();
}

int StatusLineView::symbolSpace() const {
    return shownMessageSymbol_ == MessageSymbolKind::none ? 0 : symbolSide + symbolGap;
}

double StatusLineView::measuredWidth(const QString& text) {
    ++measureCount_;
    return measure ? measure(text) : 0.0;
}

void StatusLineView::updateFreeSpaceForm() {
    FormKey key{width(), leadingLabel_->text(), freeSpaceText_, symbolSpace()};
    if (key != formKey_) {
        formKey_ = key;
        const double needed = key.symbol + sideInset + measuredWidth(key.leading) + labelGap +
                              measuredWidth(QString::fromStdString(freeSpaceText_)) + sideInset;
        showsShortFreeSpace_ = needed > key.width;
    }
    const std::string& shown =
        showsShortFreeSpace_ && !freeSpaceShortText_.empty() ? freeSpaceShortText_ : freeSpaceText_;
    const QString text = QString::fromStdString(shown);
    if (trailingLabel_->text() != text) {
        trailingLabel_->setText(text);
        layoutParts();
    }
}

void StatusLineView::layoutParts() {
    const int h = height();
    const QSize trailing = trailingLabel_->sizeHint();
    const int trailingX = width() - sideInset - trailing.width();
    trailingLabel_->setGeometry(trailingX, (h - trailing.height()) / 2, trailing.width(), trailing.height());

    const int labelHeight = leadingLabel_->sizeHint().height();
    const int labelY = (h - labelHeight) / 2;
    int x = sideInset;
    if (shownMessageSymbol_ != MessageSymbolKind::none) {
        messageSymbol_->setGeometry(x, labelY + (labelHeight - symbolSide) / 2, symbolSide, symbolSide);
        x += symbolSide + symbolGap;
    }
    const int leadingRight = trailing.width() > 0 ? trailingX - labelGap : width() - sideInset;
    leadingLabel_->setGeometry(x, labelY, std::max(0, leadingRight - x), labelHeight);
    highlightStateElement_->setGeometry(rect());
}

void StatusLineView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
    updateFreeSpaceForm();
}

void StatusLineView::setStatusIdentifier(std::optional<std::string> identifier) {
    statusIdentifier_ = std::move(identifier);
    if (!previewStatusIdentified_) leadingLabel_->setObjectName(QString::fromStdString(statusIdentifier_.value_or("")));
}

void StatusLineView::setSpaceIdentifier(std::optional<std::string> identifier) {
    spaceIdentifier_ = std::move(identifier);
    trailingLabel_->setObjectName(QString::fromStdString(spaceIdentifier_.value_or("")));
}

void StatusLineView::setPreviewStatusIdentified(bool identified) {
    if (identified == previewStatusIdentified_) return;
    previewStatusIdentified_ = identified;
    leadingLabel_->setObjectName(identified ? QStringLiteral("zorv.preview.status")
                                            : QString::fromStdString(statusIdentifier_.value_or("")));
}

void StatusLineView::setPreviewHighlightAccessibility(std::optional<std::string> text) {
    if (text == previewHighlightAccessibility_) return;
    previewHighlightAccessibility_ = std::move(text);
    const QString value = QString::fromStdString(previewHighlightAccessibility_.value_or(""));
    highlightStateElement_->setAccessibleName(value);
    highlightStateElement_->setAccessibleDescription(value);
    // Part of the accessible tree only while it carries a value; it paints nothing.
    highlightStateElement_->setVisible(previewHighlightAccessibility_.has_value());
    leadingLabel_->setAccessibleDescription(previewHighlightAccessibility_ ? leadingLabel_->text() : QString());
}

void StatusLineView::reapplyContrast() {
    edgeHeight_ = 1;
    update();
}

void StatusLineView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ZorvikTheme::color(ThemeRole::statusLineBackground));
    painter.fillRect(QRect(0, 0, width(), edgeHeight_), ZorvikTheme::color(ThemeRole::statusLineEdge));
}

}  // namespace zorvik::paneui
