#include "PaneUI/FunctionBar/FunctionKeyTile.h"

#include "Commands/Keymap/KeyChord.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace zorvik::paneui {

namespace {

constexpr int checkSide = 16;
constexpr int titleGroupSpacing = 6;
constexpr int badgePadding = 12;
constexpr int stackedSize = 11;
constexpr int wideSize = 12;

int ceilWidth(double width) { return static_cast<int>(std::ceil(width)); }

double naturalWidth(const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); }

// The height of one line of a font: ascent, descent and leading.
int lineHeight(const QFont& font) {
    QFontMetricsF metrics(font);
    return ceilWidth(metrics.ascent() + metrics.descent() + metrics.leading());
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// The tile as an accessible button whose press is a click.
class TileAccessible final : public QAccessibleWidget {
public:
    explicit TileAccessible(FunctionKeyTile* tile) : QAccessibleWidget(tile, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        const auto& model = tile()->model();
        if (kind == QAccessible::Name)
            return QString::fromStdString(model.title.empty() ? model.badge : model.title);
        if (kind == QAccessible::Help || kind == QAccessible::Description) return QString::fromStdString(model.tooltip);
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.disabled = tile()->opacity() < 1;
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) tile()->accessibilityPress();
    }

private:
    FunctionKeyTile* tile() const { return static_cast<FunctionKeyTile*>(widget()); }
};

QAccessibleInterface* tileAccessibleFactory(const QString&, QObject* object) {
    if (auto* tile = qobject_cast<FunctionKeyTile*>(object)) return new TileAccessible(tile);
    return nullptr;
}

}  // namespace

// A one-line label that truncates its text (at the tail unless told otherwise) and paints in the colour the tile gives it.
class FunctionKeyTile::Label final : public QLabel {
public:
    explicit Label(QWidget* parent) : QLabel(parent) {
        setAlignment(Qt::AlignCenter);
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QColor color;
    Qt::TextElideMode elide = Qt::ElideRight;

    QSize sizeHint() const override {
        return {ceilWidth(naturalWidth(text(), font())), lineHeight(font())};
    }
    QSize minimumSizeHint() const override { return {0, lineHeight(font())}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(rect(), static_cast<int>(alignment()),
                         QFontMetricsF(font()).elidedText(text(), elide, width()));
    }
};

// The badge's rounded frame.
class FunctionKeyTile::Badge final : public QWidget {
public:
    explicit Badge(FunctionKeyTile* tile) : QWidget(tile), tile_(tile) {}

    QSize hint;
    QSize sizeHint() const override { return hint; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(tile_->opacity());
        const double border = tile_->badgeBorderWidth();
        const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        painter.setPen(QPen(ZorvikTheme::color(ThemeRole::accentEdge), border));
        painter.setBrush(ZorvikTheme::color(ThemeRole::functionBadgeFill));
        painter.drawRoundedRect(frame, 4, 4);
    }

private:
    FunctionKeyTile* tile_;
};

FunctionKeyTile::FunctionKeyTile(FunctionKeyTileModel model, QWidget* parent)
    : QWidget(parent), increaseContrastReader([] { return paneui::increaseContrast(); }),
      model_(std::move(model)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tileAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;

    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    badge_ = new Badge(this);
    badgeLabel_ = new Label(badge_);
    badgeLabel_->elide = Qt::ElideMiddle;  // a badge too long for a narrow tile still shows its key
    auto* badgeLayout = new QHBoxLayout(badge_);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(badgeLabel_, 0, Qt::AlignVCenter);

    titleGroup_ = new QWidget(this);
    titleLabel_ = new Label(titleGroup_);
    titleLabel_->setObjectName(QStringLiteral("title"));
    checkView_ = new QLabel(titleGroup_);
    checkView_->setFixedSize(checkSide, checkSide);
    checkView_->hide();
    auto* groupLayout = new QHBoxLayout(titleGroup_);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(titleGroupSpacing);
    groupLayout->addWidget(titleLabel_, 1, Qt::AlignVCenter);
    groupLayout->addWidget(checkView_, 0, Qt::AlignVCenter);

    applyFonts();
    installLayout();
    apply(model_);

    QPointer<FunctionKeyTile> self(this);
    systemColors_ = ZorvikTheme::observeSystemColors([self] {
        if (self) self->refreshColors();
    });
}

FunctionKeyTile::~FunctionKeyTile() = default;

void FunctionKeyTile::apply(FunctionKeyTileModel model) {
    model_ = std::move(model);
    const QString badge = QString::fromStdString(model_.badge);
    badgeLabel_->setText(badge);
    if (stacked_) {
        badge_->hint.setWidth(stackedBadgeWidth(badge));
        badge_->updateGeometry();
    }
    titleLabel_->setText(QString::fromStdString(model_.title));
    titleLabel_->updateGeometry();
    Tooltips::attach(QString::fromStdString(model_.tooltip), this);
    checkView_->setVisible(model_.isChecked);
    // A title that appears or goes changes the arrangement; the tile's layout keeps the group's
    // old size until the group says it changed.
    titleGroup_->updateGeometry();
    if (!isClickable()) pressed_ = false;
    refreshColors();
}

bool FunctionKeyTile::isClickable() const {
    return model_.state != FunctionKeyTileModel::State::unbound && model_.isEnabled;
}

double FunctionKeyTile::opacity() const { return isClickable() ? 1.0 : disabledOpacity; }

int FunctionKeyTile::badgeBorderWidth() const { return increaseContrastReader && increaseContrastReader() ? 2 : 1; }

QString FunctionKeyTile::shownBadge() const { return badgeLabel_->text(); }
QString FunctionKeyTile::shownTitle() const { return titleLabel_->text(); }
bool FunctionKeyTile::showsCheckmark() const { return !checkView_->isHidden(); }

void FunctionKeyTile::setStacked(bool stacked) {
    if (stacked == stacked_) return;
    stacked_ = stacked;
    applyFonts();
    installLayout();
}

void FunctionKeyTile::applyFonts() {
    const double size = stacked_ ? stackedSize : wideSize;
    titleLabel_->setFont(ZorvikTheme::functionTileTitleFont(size));
    badgeLabel_->setFont(ZorvikTheme::functionTileBadgeFont(size));
    refreshColors();
}

void FunctionKeyTile::installLayout() {
    delete layout();  // the widgets stay; only their arrangement goes
    QBoxLayout* box = nullptr;
    if (!stacked_) {
        // Badge of one width for every key on the left, the title after it, left-aligned.
        box = new QHBoxLayout(this);
        box->setContentsMargins(8, 7, 8, 7);
        box->setSpacing(12);
        badge_->hint = QSize(badgeWidth(ZorvikTheme::functionTileBadgeFont(wideSize)), height - 14);
        badge_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        box->addWidget(badge_);
        box->addWidget(titleGroup_, 1, Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        // The badge, sized to its text, centred at the top; the title centred below it.
        box = new QVBoxLayout(this);
        box->setContentsMargins(8, 4, 8, 0);
        box->setSpacing(2);
        badge_->hint = QSize(stackedBadgeWidth(badgeLabel_->text()),
                             lineHeight(ZorvikTheme::functionTileBadgeFont(stackedSize)) + 4);
        badge_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        box->addWidget(badge_, 0, Qt::AlignHCenter);
        box->addWidget(titleGroup_, 0, Qt::AlignHCenter);
        box->addStretch(1);
    }
    box->setSizeConstraint(QLayout::SetNoConstraint);  // a narrow bar may clip the tile
    badge_->updateGeometry();
    update();
}

void FunctionKeyTile::reapplyContrast() { refreshColors(); }

void FunctionKeyTile::refreshColors() {
    const double alpha = opacity();
    const QColor text = ZorvikTheme::text();
    titleLabel_->color = withOpacity(text, alpha);
    badgeLabel_->color = withOpacity(text, alpha);
    if (model_.isChecked) {
        checkView_->setPixmap(SymbolImages::tinted("checkmark", QSize(checkSide, checkSide), withOpacity(text, alpha),
                                                   devicePixelRatioF()));
    }
    update();
    badge_->update();
    titleLabel_->update();
    badgeLabel_->update();
}

void FunctionKeyTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    painter.setPen(QPen(ZorvikTheme::color(ThemeRole::functionTileEdge), 1));
    painter.setBrush(ZorvikTheme::color(pressed_ ? ThemeRole::functionTilePressedBackground : ThemeRole::cardBackground));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void FunctionKeyTile::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshColors();
}

bool FunctionKeyTile::processClick(Qt::KeyboardModifiers flags, int clickCount) {
    const auto modifiers = KeyTranslator::modifiers(flags);
    const bool plainOrShift =
        modifiers.empty() || modifiers == commands::ModifierSet{commands::Modifier::shift};
    if (clickCount != 1 || !plainOrShift || !isClickable() || !onClick) return false;
    onClick();
    return true;
}

void FunctionKeyTile::setPressed(bool pressed) {
    pressed = pressed && isClickable();
    if (pressed == pressed_) return;
    pressed_ = pressed;
    update();
}

void FunctionKeyTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    clickCount_ = 1;
    setPressed(true);
}

void FunctionKeyTile::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    clickCount_ = 2;
    setPressed(true);
}

void FunctionKeyTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    setPressed(false);
    const int clicks = std::exchange(clickCount_, 0);
    if (clicks > 0 && rect().contains(event->position().toPoint())) processClick(event->modifiers(), clicks);
}

int FunctionKeyTile::badgeWidth(const QFont& font) {
    const commands::KeyChord widest(commands::Key::function(9), {commands::Modifier::shift});
    return ceilWidth(naturalWidth(QString::fromStdString(KeyChordGlyphs::text(widest)), font) + badgePadding);
}

int FunctionKeyTile::stackedBadgeWidth(const QString& badge) {
    return ceilWidth(naturalWidth(badge, ZorvikTheme::functionTileBadgeFont(stackedSize)) + badgePadding);
}

int FunctionKeyTile::titleBlockWidth(const QString& title, bool withCheck, const QFont& font) {
    double width = withCheck ? checkSide + titleGroupSpacing : 0;
    if (!title.isEmpty()) width += naturalWidth(title, font);
    return ceilWidth(width);
}

}  // namespace zorvik::paneui
