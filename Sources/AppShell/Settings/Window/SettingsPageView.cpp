#include "AppShell/Settings/Window/SettingsPageView.h"

#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Settings/AppearancePageModel.h"
#include "AppShell/Keymap/KeymapStorage.h"
#include "AppShell/Menu/AppUpdater.h"
#include "AppShell/Settings/Window/SettingsWindowModel.h"
#include "AppShell/Settings/Window/ThemeMiniature.h"
#include "AppShell/Settings/Window/ThemeTileAXRow.h"
#include "AppShell/Settings/Window/UpdateSettingsModel.h"
#include "AppShell/Theme/ThemeRevision.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/Jobs/ConflictSheetModel.h"
#include "FileKitCore/Operations/Verdict.h"
#include "Highlighting/UserGrammars/GrammarFolder.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Window/WindowSettingsHost.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zorvik::appshell {

namespace {

using filekitcore::ConflictKind;
using filekitcore::Verdict;

QString text(const std::string& value) { return QString::fromStdString(value); }

using paneui::ThemeID;
using paneui::ThemeRole;

// A note under controls: the caption font in the colour of hidden text (or of another role, or the
// default text colour), following the look. Always plain text.
class CaptionLabel final : public QLabel {
public:
    explicit CaptionLabel(const QString& text, QWidget* parent = nullptr) : CaptionLabel(text, ThemeRole::hidden, parent) {}
    CaptionLabel(const QString& text, std::optional<ThemeRole> role, QWidget* parent = nullptr)
        : QLabel(parent), role_(role) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(paneui::ZorvikTheme::captionFont());
        setWordWrap(true);
        applyColour();
    }
    void setRole(std::optional<ThemeRole> role) {
        role_ = role;
        applyColour();
    }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::StyleChange) applyColour();
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange) applyColour();
        return QLabel::event(event);
    }

private:
    void applyColour() {
        if (!role_) return setPalette(QPalette());
        QPalette shade = palette();
        shade.setColor(QPalette::WindowText, paneui::ZorvikTheme::SystemLook::color(*role_));
        setPalette(shade);
    }
    std::optional<ThemeRole> role_;
};

// A section of the grouped form: a box with its rows, and an optional footer below it.
struct Section {
    QGroupBox* box;
    QFormLayout* rows;
};

Section addSection(QVBoxLayout& page, const QString& header) {
    auto* box = new QGroupBox(header);
    auto* rows = new QFormLayout(box);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    rows->setRowWrapPolicy(QFormLayout::DontWrapRows);
    page.addWidget(box);
    return {box, rows};
}

void addFooter(QVBoxLayout& page, const QString& footer) {
    auto* note = new CaptionLabel(footer);
    note->setContentsMargins(8, 0, 8, 0);
    page.addWidget(note);
}

constexpr std::array<Verdict::Kind, 6> presetVerdicts{Verdict::Kind::skip,       Verdict::Kind::replace,
                                                      Verdict::Kind::merge,      Verdict::Kind::autoRename,
                                                      Verdict::Kind::overwriteWhenOlder,
                                                      Verdict::Kind::replaceInvalidChars};

QColor systemAccent() { return paneui::ZorvikTheme::SystemLook::color(ThemeRole::accent); }

// One theme tile: the theme light on the left and dark on the right, a border that marks the
// chosen theme, and the name below. A click chooses it.
class ThemeTileView final : public QWidget {
public:
    static constexpr double pictureWidth = paneui::ZorvikTheme::Metrics::settingsThemeTileWidth;
    static constexpr double pictureHeight = paneui::ZorvikTheme::Metrics::settingsThemeTileHeight;
    static constexpr double padding = 5;
    static constexpr double nameGap = 6;

    ThemeTileView(ThemeID theme, std::function<void(ThemeID)> onClick, QWidget* parent = nullptr)
        : QWidget(parent), theme_(theme), onClick_(std::move(onClick)) {
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setObjectName(QStringLiteral("themeTile.") + QString::fromUtf8(paneui::themeIDName(theme)));
    }

    ThemeID theme() const { return theme_; }
    bool chosen() const { return chosen_; }
    void setLook(const ThemeMiniatureColors& light, const ThemeMiniatureColors& dark, bool chosen) {
        if (light == light_ && dark == dark_ && chosen == chosen_) return;
        light_ = light;
        dark_ = dark;
        chosen_ = chosen;
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(nameFont());
        return {static_cast<int>(pictureWidth + 2 * padding),
                static_cast<int>(pictureHeight + 2 * padding + nameGap) + metrics.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double left = (width() - (pictureWidth + 2 * padding)) / 2;
        const QRectF padded(left, 0, pictureWidth + 2 * padding, pictureHeight + 2 * padding);
        const QRectF picture = padded.adjusted(padding, padding, -padding, -padding);
        QPainterPath clip;
        clip.addRoundedRect(picture, paneui::ZorvikTheme::Metrics::tileCornerRadius,
                            paneui::ZorvikTheme::Metrics::tileCornerRadius);
        painter.save();
        painter.setClipPath(clip);
        painter.translate(picture.topLeft());
        ThemeMiniature::paint(painter, light_, picture.size());
        painter.setClipRect(QRectF(pictureWidth / 2, 0, pictureWidth / 2, pictureHeight), Qt::IntersectClip);
        ThemeMiniature::paint(painter, dark_, picture.size());
        painter.restore();

        // The border lies inside its rectangle: inset by half the line width.
        const double line = chosen_ ? 3 : 1;
        const double inset = (chosen_ ? 0 : 2) + line / 2;
        QPen pen(chosen_ ? systemAccent() : paneui::ZorvikTheme::SystemLook::color(ThemeRole::cardBorder), line);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(padded.adjusted(inset, inset, -inset, -inset), 11 - inset / 2, 11 - inset / 2);

        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(nameFont());
        painter.drawText(QRectF(0, padded.bottom() + nameGap, width(), height() - padded.bottom() - nameGap),
                         Qt::AlignHCenter | Qt::AlignTop, SettingsPageView::themeName(theme_));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onClick_) onClick_(theme_);
    }

private:
    QFont nameFont() const {
        QFont font = paneui::ZorvikTheme::captionFont();
        if (chosen_) font.setWeight(QFont::DemiBold);
        return font;
    }

    ThemeID theme_;
    std::function<void(ThemeID)> onClick_;
    ThemeMiniatureColors light_, dark_;
    bool chosen_ = false;
};

// The row of tiles: one stop in the keyboard order; the arrow keys move the theme choice.
class ThemeTileRowView final : public QWidget {
public:
    ThemeTileRowView(std::function<void(SettingsPageView::MoveDirection)> onMove, std::function<void()> onFocusIn,
                     QWidget* parent = nullptr)
        : QWidget(parent), onMove_(std::move(onMove)), onFocusIn_(std::move(onFocusIn)) {
        setObjectName(QStringLiteral("themeTiles"));
        setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(0);
    }

    std::vector<ThemeTileView*> tiles;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        using D = SettingsPageView::MoveDirection;
        std::optional<D> direction;
        switch (event->key()) {
            case Qt::Key_Left: direction = D::left; break;
            case Qt::Key_Right: direction = D::right; break;
            case Qt::Key_Up: direction = D::up; break;
            case Qt::Key_Down: direction = D::down; break;
            default: break;
        }
        if (!direction || event->modifiers() & ~Qt::KeypadModifier) return QWidget::keyPressEvent(event);
        onMove_(*direction);
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        update();
        onFocusIn_();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }

private:
    std::function<void(SettingsPageView::MoveDirection)> onMove_;
    std::function<void()> onFocusIn_;
};

// The preview of the main window in the chosen theme, with rounded corners and a thin border.
class ThemePreviewView final : public QWidget {
public:
    static constexpr QSizeF size{paneui::ZorvikTheme::Metrics::settingsThemePreviewWidth,
                                 paneui::ZorvikTheme::Metrics::settingsThemePreviewWidth * 28.0 / 45.0};

    explicit ThemePreviewView(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("zorv.settings.appearance.preview"));
        setAccessibleName(QStringLiteral("Vorschau Hauptfenster"));
        setFixedSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
    }
    const ThemeMiniatureColors& colors() const { return colors_; }
    void setLook(const ThemeMiniatureColors& colors) {
        if (colors == colors_) return;
        colors_ = colors;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        const QRectF frame(QPointF(0, 0), size);
        clip.addRoundedRect(frame, 8, 8);
        painter.save();
        painter.setClipPath(clip);
        ThemeMiniature::paint(painter, colors_, size);
        painter.restore();
        painter.setPen(QPen(paneui::ZorvikTheme::SystemLook::color(ThemeRole::cardBorder), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    }

private:
    ThemeMiniatureColors colors_;
};

// The terminal font size: shows the stored size limited to its range and steps by one from it.
class FontSizeStepper final : public QAbstractSpinBox {
public:
    explicit FontSizeStepper(AppSettings& settings, QWidget* parent = nullptr)
        : QAbstractSpinBox(parent), settings_(settings) {
        setObjectName(QStringLiteral("terminalFontSize"));
        setReadOnly(true);
        setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setAccessibleName(QStringLiteral("Schriftgröße"));
        lineEdit()->setFocusPolicy(Qt::NoFocus);
        showSize();
    }
    void showSize() {
        lineEdit()->setText(SettingsPageView::pointsText(settings_.terminalFontSize(), QLocale()));
        QPalette shade = lineEdit()->palette();
        shade.setColor(QPalette::Text, paneui::ZorvikTheme::SystemLook::color(ThemeRole::hidden));
        lineEdit()->setPalette(shade);
    }
    void stepBy(int steps) override {
        const double next = std::clamp(settings_.terminalFontSize() + steps, AppSettings::minimumTerminalFontSize,
                                       AppSettings::maximumTerminalFontSize);
        settings_.setTerminalFontSize(next);
        showSize();
    }

protected:
    StepEnabled stepEnabled() const override {
        StepEnabled enabled;
        if (settings_.terminalFontSize() > AppSettings::minimumTerminalFontSize) enabled |= StepDownEnabled;
        if (settings_.terminalFontSize() < AppSettings::maximumTerminalFontSize) enabled |= StepUpEnabled;
        return enabled;
    }

private:
    AppSettings& settings_;
};

// A path as plain selectable text in at most two lines, shortened in the middle when longer.
class PathLabel final : public QLabel {
public:
    explicit PathLabel(QWidget* parent = nullptr) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setFont(paneui::ZorvikTheme::settingsCalloutFont());
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setPath(const QString& path) {
        if (path == path_) return;
        path_ = path;
        setToolTip(path);
        setAccessibleName(path);
        layOut();
    }
    const QString& path() const { return path_; }
    QSize minimumSizeHint() const override { return {40, QFontMetrics(font()).lineSpacing() * 2}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        layOut();
    }

private:
    // The first line takes as much of the path as fits; the second the rest, shortened in its
    // middle when it does not fit either.
    void layOut() {
        const QFontMetrics metrics(font());
        const int room = std::max(40, contentsRect().width() - 2);
        if (metrics.horizontalAdvance(path_) <= room) return setText(path_);
        int cut = 1;
        while (cut < path_.size() && metrics.horizontalAdvance(path_.left(cut + 1)) <= room) ++cut;
        const QString rest = path_.mid(cut);
        setText(path_.left(cut) + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideMiddle, room));
    }

    QString path_;
};

QString pathText(const std::filesystem::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

}  // namespace

SettingsPageView::SettingsPageView(SettingsPage page, std::shared_ptr<SettingsWindowModel> model, QWidget* parent)
    : QWidget(parent),
      page_(page),
      model_(std::move(model)),
      appearance_(std::make_unique<AppearancePageModel>(model_->settings(), ThemeRevision::shared())) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(6);
    switch (page_) {
        case SettingsPage::general: buildGeneralPage(); break;
        case SettingsPage::files: buildFilesPage(); break;
        case SettingsPage::appearance: buildAppearancePage(); break;
        case SettingsPage::keyboard: buildKeyboardPage(); break;
        case SettingsPage::terminal: buildTerminalPage(); break;
        case SettingsPage::preview: buildPreviewPage(); break;
        case SettingsPage::updates: buildUpdatesPage(); break;
    }
    layout->addStretch(1);
    sync();
    settingsWatch_ = model_->settings().changed().subscribe([this](std::string_view) { sync(); });
    modelWatch_ = model_->changes().subscribe([this](SettingsWindowModel::Property) { sync(); });
}

SettingsPageView::~SettingsPageView() = default;

QString SettingsPageView::secondsText(double seconds) { return secondsText(seconds, QLocale()); }

QString SettingsPageView::secondsText(double seconds, const QLocale& locale) {
    return locale.toString(seconds, 'f', 1) + QStringLiteral(" s");
}

std::vector<Verdict> SettingsPageView::presetChoices(ConflictKind kind) {
    std::vector<Verdict> choices;
    for (const Verdict& verdict : Verdict::offered(kind)) {
        if (std::ranges::find(presetVerdicts, verdict.kind()) != presetVerdicts.end()) choices.push_back(verdict);
    }
    return choices;
}

void SettingsPageView::sync() {
    for (const auto& show : syncs_) show();
}

void SettingsPageView::buildGeneralPage() {
    auto& page = static_cast<QVBoxLayout&>(*layout());
    AppSettings& settings = model_->settings();

    // A toggle that shows a setting and writes it on the user's click only.
    auto toggle = [&](QFormLayout& rows, const QString& label, bool (AppSettings::*get)() const,
                      std::function<void(bool)> set) {
        auto* box = new QCheckBox(label);
        rows.addRow(box);
        syncs_.push_back([box, &settings, get] {
            QSignalBlocker quiet(box);
            box->setChecked((settings.*get)());
        });
        connect(box, &QCheckBox::clicked, this, [set = std::move(set)](bool on) { set(on); });
        return box;
    };

    Section first = addSection(page, QString());
    toggle(*first.rows, QStringLiteral("F-Tasten-Leiste anzeigen"), &AppSettings::functionBarVisible,
           [model = model_](bool on) {
               model->settings().setFunctionBarVisible(on);
               // The open window follows at once, without waiting for the binder.
               if (auto* host = model->host()) host->setFunctionBarVisible(on);
           });
    toggle(*first.rows, QStringLiteral("Versteckte Dateien anzeigen"), &AppSettings::showsHiddenEntries,
           [&settings](bool on) { settings.setShowsHiddenEntries(on); });
    toggle(*first.rows, QStringLiteral("Größe in exakten Bytes"), &AppSettings::sizeInExactBytes,
           [&settings](bool on) { settings.setSizeInExactBytes(on); })
        ->setObjectName(QStringLiteral("zorv.settings.sizeInExactBytes"));
    toggle(*first.rows, QStringLiteral("Hinweise beim Überfahren anzeigen"), &AppSettings::showsTooltips,
           [&settings](bool on) { settings.setShowsTooltips(on); });

    auto* delay = new QComboBox;
    delay->setObjectName(QStringLiteral("tooltipDelay"));
    delay->addItem(QStringLiteral("System"), 0.0);
    for (std::size_t i = 1; i < AppSettings::tooltipDelayChoices.size(); ++i)
        delay->addItem(secondsText(AppSettings::tooltipDelayChoices[i]), AppSettings::tooltipDelayChoices[i]);
    first.rows->addRow(QStringLiteral("Verzögerung der Hinweise"), delay);
    first.rows->addRow(QString(), new CaptionLabel(QStringLiteral("Gilt ab dem nächsten Start.")));
    syncs_.push_back([delay, &settings] {
        QSignalBlocker quiet(delay);
        const auto& choices = AppSettings::tooltipDelayChoices;
        const auto* at = std::ranges::find(choices, settings.tooltipDelay());
        delay->setCurrentIndex(at == choices.end() ? 0 : static_cast<int>(at - choices.begin()));
    });
    connect(delay, &QComboBox::activated, this, [delay, &settings](int index) {
        settings.setTooltipDelay(delay->itemData(index).toDouble());
    });

    Section palette = addSection(page, QStringLiteral("Befehlspalette"));
    auto* remember = toggle(*palette.rows, QStringLiteral("Besuchte Ordner merken"),
                            &AppSettings::remembersVisitedFolders,
                            [&settings](bool on) { settings.setRemembersVisitedFolders(on); });
    remember->setObjectName(QStringLiteral("zorv.settings.general.remembersVisitedFolders"));
    zorvikHelp(remember, QStringLiteral("Merkt besuchte Ordner für die Befehlspalette; beim Ausschalten wird die "
                                        "Liste gelöscht und nichts mehr gemerkt"));
    auto* forget = new QPushButton(QStringLiteral("Besuchte Ordner vergessen"));
    forget->setObjectName(QStringLiteral("zorv.settings.general.forgetVisitedFolders"));
    zorvikHelp(forget, QStringLiteral("Löscht die Liste der besuchten Ordner sofort"));
    connect(forget, &QPushButton::clicked, this, [model = model_] { model->forgetVisits(); });
    palette.rows->addRow(forget);
    addFooter(page, QStringLiteral("Gemerkt werden nur Ordnerpfade, auch auf Netzwerkfreigaben, aber nicht von Servern; "
                                   "sie bleiben auf diesem Rechner. Nie Befehle oder Ausgaben."));

    Section quit = addSection(page, QStringLiteral("Beenden"));
    auto* eject = toggle(*quit.rows, QStringLiteral("Beim Beenden auswerfen, was Zorvik eingehängt hat"),
                         &AppSettings::ejectsZorvikMountsOnQuit,
                         [&settings](bool on) { settings.setEjectsZorvikMountsOnQuit(on); });
    eject->setObjectName(QStringLiteral("zorv.settings.general.ejectsZorvikMountsOnQuit"));
    zorvikHelp(eject,
               QStringLiteral("Wirft beim Beenden die Netzwerkfreigaben aus, die Zorvik in dieser Sitzung verbunden hat"));
    addFooter(page, QStringLiteral("Gilt nur für Netzwerkfreigaben, die Zorvik verbunden hat. Das Beenden kann dann "
                                   "einige Sekunden dauern."));
}

void SettingsPageView::buildFilesPage() {
    auto& page = static_cast<QVBoxLayout&>(*layout());
    AppSettings& settings = model_->settings();

    Section safety = addSection(page, QStringLiteral("Sicherheit"));
    auto* undo = new QCheckBox(QStringLiteral("Überschriebene Dateien für Rückgängig sichern"));
    safety.rows->addRow(undo);
    syncs_.push_back([undo, &settings] {
        QSignalBlocker quiet(undo);
        undo->setChecked(settings.undoCaptures());
    });
    connect(undo, &QCheckBox::clicked, this, [&settings](bool on) { settings.setUndoCaptures(on); });

    Section conflicts = addSection(page, QStringLiteral("Konflikte"));
    for (ConflictKind kind : AppSettings::presetKinds)
        conflicts.rows->addRow(text(commands::ConflictSheetModel::kindTitle(kind)), preset(kind));

    Section columns = addSection(page, QStringLiteral("Spalten"));
    auto* reset = new QPushButton(QStringLiteral("Spaltenbreiten zurücksetzen"));
    reset->setObjectName(QStringLiteral("zorv.settings.files.resetColumnWidths"));
    zorvikHelp(reset, QStringLiteral("Setzt die Spaltenbreiten beider Seiten und den Trenner zwischen ihnen zurück"));
    connect(reset, &QPushButton::clicked, this, [model = model_] {
        if (auto* host = model->host()) host->resetColumnWidths();
    });
    columns.rows->addRow(reset);
}

QComboBox* SettingsPageView::preset(ConflictKind kind) {
    AppSettings& settings = model_->settings();
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("preset.") + text(commands::ConflictSheetModel::helpAnchor(kind)));
    const std::vector<Verdict> choices = presetChoices(kind);
    picker->addItem(QStringLiteral("Fragen"));
    for (const Verdict& verdict : choices)
        picker->addItem(text(commands::ConflictSheetModel::verdictTitle(verdict, kind)));

    syncs_.push_back([picker, choices, kind, &settings] {
        QSignalBlocker quiet(picker);
        const auto& presets = settings.conflictPresets();
        const auto entry = presets.find(kind);
        if (entry == presets.end()) return picker->setCurrentIndex(0);
        // A stored preset the picker does not offer selects nothing and stays stored.
        const auto at = std::ranges::find(choices, entry->second);
        picker->setCurrentIndex(at == choices.end() ? -1 : static_cast<int>(at - choices.begin()) + 1);
    });
    connect(picker, &QComboBox::activated, this, [choices, kind, &settings](int index) {
        AppSettings::Presets presets = settings.conflictPresets();
        if (index <= 0) presets.erase(kind);
        else presets.insert_or_assign(kind, choices[static_cast<std::size_t>(index - 1)]);
        settings.setConflictPresets(std::move(presets));
    });
    return picker;
}

// ---- Appearance

QString SettingsPageView::themeName(ThemeID theme) {
    switch (theme) {
        case ThemeID::system: return QStringLiteral("System");
        case ThemeID::studio: return QStringLiteral("Studio");
        case ThemeID::nord: return QStringLiteral("Nord");
        case ThemeID::warm: return QStringLiteral("Warm");
        case ThemeID::graphit: return QStringLiteral("Graphit");
    }
    return QStringLiteral("System");
}

ThemeID SettingsPageView::themeSelection() const { return paneui::ThemeRegistry::resolved(model_->settings().theme()); }

void SettingsPageView::setThemeSelection(ThemeID theme) {
    const ThemeID before = themeSelection();
    if (theme != model_->settings().theme()) model_->settings().setTheme(theme);
    if (theme != before) announceChoice(theme);
}

void SettingsPageView::moveTheme(MoveDirection direction) {
    const ThemeID before = themeSelection();
    const auto& themes = paneui::ThemeRegistry::shownThemes();
    const auto at = std::ranges::find(themes, before);
    if (at == themes.end()) return;
    const auto position = static_cast<std::size_t>(at - themes.begin());
    std::optional<ThemeID> next;
    if (direction == MoveDirection::left && position >= 1) next = themes[position - 1];
    if (direction == MoveDirection::right && position + 1 < themes.size()) next = themes[position + 1];
    if (next && *next != model_->settings().theme()) model_->settings().setTheme(*next);
    if (themeSelection() != before) announceChoice(themeSelection());
    requestAXFocus();
}

void SettingsPageView::announceChoice(ThemeID theme) {
    if (!tileRow_) return;
    // No announcement event here: the row's description carries the news.
    tileRow_->setAccessibleDescription(QStringLiteral("Theme %1, ausgewählt").arg(themeName(theme)));
    QAccessibleEvent event(tileRow_, QAccessible::DescriptionChanged);
    ThemeTileAXRow::post(event);
}

void SettingsPageView::focusRowGained() { requestAXFocus(); }

void SettingsPageView::requestAXFocus() {
    axFocusRequest_ = {themeSelection(), axFocusRequest_.serial + 1};
    updateAXRow();
}

void SettingsPageView::updateAXRow() {
    if (!axRow_) return;
    std::vector<ThemeTileAXEntry> entries;
    const ThemeID current = themeSelection();
    for (ThemeID theme : paneui::ThemeRegistry::shownThemes()) entries.push_back({theme, themeName(theme), theme == current});
    axRow_->update(QStringLiteral("Theme"), entries, {axFocusRequest_.theme, axFocusRequest_.serial},
                   [this](ThemeID theme) { setThemeSelection(theme); });
}

void SettingsPageView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Light or dark changed: the preview and the borders follow.
    if (event->type() == QEvent::PaletteChange) sync();
}

void SettingsPageView::buildAppearancePage() {
    auto& page = static_cast<QVBoxLayout&>(*layout());

    Section themes = addSection(page, QStringLiteral("Theme"));
    auto* row = new ThemeTileRowView([this](MoveDirection direction) { moveTheme(direction); },
                                     [this] { focusRowGained(); });
    tileRow_ = row;
    for (ThemeID theme : paneui::ThemeRegistry::shownThemes()) {
        auto* tile = new ThemeTileView(theme, [this](ThemeID id) { setThemeSelection(id); }, row);
        row->layout()->addWidget(tile);
        row->tiles.push_back(tile);
    }
    themes.rows->addRow(row);
    // The accessible buttons lie over the tiles, inside the row's margins.
    axRow_ = new ThemeTileAXRow(QStringLiteral("Theme"), {}, {axFocusRequest_.theme, axFocusRequest_.serial},
                                [this](ThemeID theme) { setThemeSelection(theme); }, row);
    auto placeLayer = [row, axRow = axRow_] {
        axRow->setGeometry(row->contentsRect().adjusted(2, 2, -2, -2));
        axRow->raise();
    };
    syncs_.push_back([this, row, placeLayer] {
        const ThemeID current = themeSelection();
        const QColor accent = systemAccent();
        for (ThemeTileView* tile : row->tiles) {
            const auto contexts = appearance_->tileContexts(tile->theme());
            tile->setLook(ThemeMiniatureColors(contexts.light, accent), ThemeMiniatureColors(contexts.dark, accent),
                          tile->theme() == current);
        }
        placeLayer();
        updateAXRow();
    });
    row->installEventFilter(this);

    Section preview = addSection(page, QStringLiteral("Vorschau"));
    auto* picture = new ThemePreviewView;
    auto* holder = new QWidget;
    auto* centred = new QHBoxLayout(holder);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(1);
    centred->addWidget(picture);
    centred->addStretch(1);
    preview.rows->addRow(holder);
    auto* previewFooter = new CaptionLabel(QString());
    previewFooter->setObjectName(QStringLiteral("previewFooter"));
    previewFooter->setContentsMargins(8, 0, 8, 0);
    page.addWidget(previewFooter);
    syncs_.push_back([this, picture, previewFooter] {
        const ThemeID current = themeSelection();
        const bool contrast = appearance_->tileContexts(current).light.increaseContrast;
        const paneui::ThemeContext context{current, paneui::currentAppearance().dark, contrast,
                                           appearance_->shownAccentSource()};
        picture->setLook(ThemeMiniatureColors(context, systemAccent()));
        previewFooter->setText(QStringLiteral("So sieht das Hauptfenster mit „%1“ aus. Hell oder Dunkel folgt dem "
                                              "System, der hohe Kontrast des Desktops verstärkt jedes Theme.")
                                   .arg(themeName(current)));
    });

    Section accent = addSection(page, QString());
    auto* choice = new QWidget;
    choice->setObjectName(QStringLiteral("zorv.settings.appearance.accent"));
    choice->setAccessibleName(QStringLiteral("Akzent"));
    auto* buttons = new QHBoxLayout(choice);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    auto* group = new QButtonGroup(choice);
    group->setExclusive(true);
    for (paneui::ThemeAccentSource source : paneui::allAccentSources) {
        auto* button = new QPushButton(source == paneui::ThemeAccentSource::theme ? QStringLiteral("Vom Theme")
                                                                                  : QStringLiteral("Systemakzent"));
        button->setCheckable(true);
        group->addButton(button, static_cast<int>(source));
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, source] { appearance_->chooseAccent(source); });
    }
    buttons->addStretch(1);
    accent.rows->addRow(QStringLiteral("Akzent"), choice);
    auto* accentFooter = new CaptionLabel(QString());
    accentFooter->setObjectName(QStringLiteral("accentFooter"));
    accentFooter->setContentsMargins(8, 0, 8, 0);
    page.addWidget(accentFooter);
    syncs_.push_back([this, choice, group, accentFooter] {
        const bool system = themeSelection() == ThemeID::system;
        choice->setEnabled(!system);
        QSignalBlocker quiet(group);
        group->button(static_cast<int>(appearance_->shownAccentSource()))->setChecked(true);
        // The chosen half of the choice stands out in the accent, as a segmented control does.
        for (QAbstractButton* button : group->buttons()) {
            QPalette shade;
            if (button->isChecked()) {
                shade.setColor(QPalette::Button, systemAccent());
                shade.setColor(QPalette::ButtonText, paneui::ZorvikTheme::SystemLook::color(ThemeRole::onAccent));
            }
            button->setPalette(shade);
        }
        accentFooter->setText(system ? QStringLiteral("Beim Theme System gilt immer der Systemakzent.")
                                     : QStringLiteral("Menüs, Schalter und Popups behalten den Systemakzent."));
    });

    revisionWatch_ = ThemeRevision::shared().observe([this] { sync(); });
}

bool SettingsPageView::eventFilter(QObject* watched, QEvent* event) {
    // The accessible layer follows the tile row's size.
    if (watched == tileRow_ && event->type() == QEvent::Resize && axRow_) {
        axRow_->setGeometry(tileRow_->contentsRect().adjusted(2, 2, -2, -2));
        axRow_->raise();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Terminal

std::vector<std::string> SettingsPageView::familyOptions(const std::string& current,
                                                         const std::vector<std::string>& listed) {
    if (current.empty() || std::ranges::find(listed, current) != listed.end()) return listed;
    std::vector<std::string> options = listed;
    options.push_back(current);
    std::ranges::stable_sort(options);
    return options;
}

QString SettingsPageView::pointsText(double points, const QLocale& locale) {
    return locale.toString(points, 'f', 0) + QStringLiteral(" pt");
}

void SettingsPageView::buildTerminalPage() {
    auto& page = static_cast<QVBoxLayout&>(*layout());
    AppSettings& settings = model_->settings();
    Section section = addSection(page, QString());

    auto* family = new QComboBox;
    family->setObjectName(QStringLiteral("terminalFontFamily"));
    section.rows->addRow(QStringLiteral("Schrift"), family);
    syncs_.push_back([this, family, &settings] {
        QSignalBlocker quiet(family);
        const std::vector<std::string> options = familyOptions(settings.terminalFontFamily(), model_->monospaceFamilies());
        family->clear();
        family->addItem(QStringLiteral("Automatisch"), QString());
        for (const std::string& name : options) family->addItem(text(name), text(name));
        family->setCurrentIndex(std::max(0, family->findData(text(settings.terminalFontFamily()))));
    });
    connect(family, &QComboBox::activated, this, [family, &settings](int index) {
        settings.setTerminalFontFamily(family->itemData(index).toString().toStdString());
    });

    auto* size = new FontSizeStepper(settings);
    section.rows->addRow(QStringLiteral("Schriftgröße"), size);
    syncs_.push_back([size] { size->showSize(); });

    auto toggle = [&](const QString& label, bool (AppSettings::*get)() const, void (AppSettings::*set)(bool)) {
        auto* box = new QCheckBox(label);
        section.rows->addRow(box);
        syncs_.push_back([box, &settings, get] {
            QSignalBlocker quiet(box);
            box->setChecked((settings.*get)());
        });
        connect(box, &QCheckBox::clicked, this, [&settings, set](bool on) { (settings.*set)(on); });
        return box;
    };
    toggle(QStringLiteral("Seite folgt beim Tippen"), &AppSettings::terminalLiveFollow,
           &AppSettings::setTerminalLiveFollow);
    section.rows->addRow(new CaptionLabel(QStringLiteral("wirkt nur in zsh")));
    toggle(QStringLiteral("Server-Sitzung und Seite folgen einander"), &AppSettings::terminalServerFollow,
           &AppSettings::setTerminalServerFollow)
        ->setObjectName(QStringLiteral("zorv.settings.terminalServerFollow"));
    section.rows->addRow(new CaptionLabel(
        QStringLiteral("Aus: Zorvik schreibt nie in eine Server-Lasche und bewegt keine Seite nach der Server-Shell.")));

    auto* meta = new QComboBox;
    meta->setObjectName(QStringLiteral("zorv.settings.terminalOptionKey"));
    for (const char* label : {"Aus", "Linke Alt-Taste", "Rechte Alt-Taste", "Beide"}) meta->addItem(QString::fromUtf8(label));
    section.rows->addRow(QStringLiteral("Alt-Taste als Meta-Taste"), meta);
    section.rows->addRow(new CaptionLabel(
        QStringLiteral("Alt+←, Alt+→ und Alt+Rücktaste springen und löschen immer wortweise.")));
    syncs_.push_back([meta, &settings] {
        QSignalBlocker quiet(meta);
        const auto at = std::ranges::find(paneui::allTerminalOptionKeys, settings.terminalOptionKey());
        meta->setCurrentIndex(static_cast<int>(at - paneui::allTerminalOptionKeys.begin()));
    });
    connect(meta, &QComboBox::activated, this, [&settings](int index) {
        if (index >= 0 && index < static_cast<int>(paneui::allTerminalOptionKeys.size()))
            settings.setTerminalOptionKey(paneui::allTerminalOptionKeys[static_cast<std::size_t>(index)]);
    });
}

// ---- Preview

void SettingsPageView::buildPreviewPage() {
    auto& page = static_cast<QVBoxLayout&>(*layout());
    AppSettings& settings = model_->settings();
    Section section = addSection(page, QString());
    auto toggle = [&](const QString& label, const QString& name, bool (AppSettings::*get)() const,
                      void (AppSettings::*set)(bool)) {
        auto* box = new QCheckBox(label);
        box->setObjectName(name);
        section.rows->addRow(box);
        syncs_.push_back([box, &settings, get] {
            QSignalBlocker quiet(box);
            box->setChecked((settings.*get)());
        });
        connect(box, &QCheckBox::clicked, this, [&settings, set](bool on) { (settings.*set)(on); });
    };
    toggle(QStringLiteral("Syntaxhervorhebung"), QStringLiteral("zorv.settings.previewHighlighting"),
           &AppSettings::previewHighlightsSyntax, &AppSettings::setPreviewHighlightsSyntax);
    toggle(QStringLiteral("CSV und TSV als Tabelle"), QStringLiteral("zorv.settings.previewDelimitedAsTable"),
           &AppSettings::previewShowsDelimitedAsTable, &AppSettings::setPreviewShowsDelimitedAsTable);

    auto* grammars = new QWidget;
    auto* column = new QVBoxLayout(grammars);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new CaptionLabel(QStringLiteral("Eigene Grammatiken"), std::nullopt));
    auto* folder = new CaptionLabel(text(highlighting::GrammarFolder::displayPath()));
    folder->setObjectName(QStringLiteral("grammarFolder"));
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(folder);
    section.rows->addRow(grammars);
}

// ---- Updates

QString SettingsPageView::lastCheckText(const std::optional<std::chrono::system_clock::time_point>& last,
                                        const QLocale& locale, const QTimeZone& zone) {
    if (!last) return QStringLiteral("Noch nie gesucht");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(last->time_since_epoch()).count();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms, zone);
    // The locale's long date with the month abbreviated and without the weekday.
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    dateFormat.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    const QString shown = locale.toString(when.date(), dateFormat.trimmed()) + QStringLiteral(", ") +
                          locale.toString(when.time(), QLocale::ShortFormat);
    return QStringLiteral("Zuletzt gesucht: %1").arg(shown);
}

void SettingsPageView::buildUpdatesPage() {
    auto& page = static_cast<QVBoxLayout&>(*layout());
    Section section = addSection(page, QString());
    UpdateSettingsModel& updates = model_->updates();

    auto* checks = new QCheckBox(QStringLiteral("Automatisch nach Updates suchen"));
    checks->setObjectName(QStringLiteral("zorv.settings.updates.automaticChecks"));
    section.rows->addRow(checks);
    auto* install = new QCheckBox(QStringLiteral("Updates automatisch laden und installieren"));
    install->setObjectName(QStringLiteral("zorv.settings.updates.automaticInstall"));
    section.rows->addRow(install);
    auto* now = new QPushButton(QStringLiteral("Jetzt suchen"));
    zorvikHelp(now, QStringLiteral("Sucht sofort nach einer neuen Fassung"));
    now->setObjectName(QStringLiteral("zorv.settings.updates.checkNow"));
    auto* nowRow = new QHBoxLayout;
    nowRow->addWidget(now);
    nowRow->addStretch(1);
    section.rows->addRow(nowRow);
    auto* last = new CaptionLabel(QString());
    last->setObjectName(QStringLiteral("lastCheck"));
    section.rows->addRow(last);
    auto* note = new CaptionLabel(QString());
    note->setObjectName(QStringLiteral("updatesNote"));
    section.rows->addRow(note);

    syncs_.push_back([&updates, checks, install, now, last, note] {
        QSignalBlocker quietChecks(checks);
        QSignalBlocker quietInstall(install);
        checks->setChecked(updates.automaticChecks());
        install->setChecked(updates.automaticInstall());
        install->setEnabled(updates.installSelectable());
        now->setEnabled(updates.canCheckNow());
        last->setText(lastCheckText(updates.lastCheck(), QLocale(), QTimeZone::systemTimeZone()));
        note->setText(updates.automaticChecks() ? QStringLiteral("Täglich; ein Systemprofil sendet Zorvik nicht.")
                                                : QStringLiteral("Ein Systemprofil sendet Zorvik nicht."));
    });
    // The switches hold nothing of their own: after each write they show what the updater reports.
    connect(checks, &QCheckBox::clicked, this, [this, &updates](bool on) {
        updates.updater().setAutomaticallyChecksForUpdates(on);
        updates.refresh();
        sync();
    });
    connect(install, &QCheckBox::clicked, this, [this, &updates](bool on) {
        updates.updater().setAutomaticallyDownloadsUpdates(on);
        updates.refresh();
        sync();
    });
    connect(now, &QPushButton::clicked, this, [this, &updates] {
        updates.updater().checkForUpdates();
        updates.refresh();
        sync();
    });
    updatesWatch_ = updates.changes().subscribe([this](UpdateSettingsModel::Property) { sync(); });
}

// ---- Keyboard

void SettingsPageView::openKeymapFile() {
    KeymapStorage& keymap = model_->keymap();
    if (auto made = keymap.ensureFileExists(); !made) {
        model_->refreshKeymapStatus();
        model_->setKeymapErrorText(KeymapStorage::describe(made.error()));
        return;
    }
    model_->openFile(keymap.fileURL());
    model_->refreshKeymapStatus();
}

void SettingsPageView::buildKeyboardPage() {
    auto& page = static_cast<QVBoxLayout&>(*layout());
    Section section = addSection(page, QString());
    auto* keyboard = new QWidget;
    keyboard->setObjectName(QStringLiteral("keyboard"));
    auto* column = new QVBoxLayout(keyboard);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    section.rows->addRow(keyboard);

    auto* path = new PathLabel;
    path->setObjectName(QStringLiteral("keymapPath"));
    column->addWidget(path);

    auto* status = new QWidget;
    status->setObjectName(QStringLiteral("status"));
    auto* rows = new QVBoxLayout(status);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* state = new CaptionLabel(QString());
    state->setObjectName(QStringLiteral("keymapState"));
    auto* notice = new CaptionLabel(QString());
    notice->setObjectName(QStringLiteral("keymapResetNotice"));
    notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* shadowed = new CaptionLabel(QString(), ThemeRole::warning);
    shadowed->setObjectName(QStringLiteral("keymapShadowed"));
    rows->addWidget(state);
    rows->addWidget(notice);
    rows->addWidget(shadowed);
    column->addWidget(status);

    auto* buttons = new QHBoxLayout;
    auto* edit = new QPushButton(QStringLiteral("Belegung bearbeiten…"));
    edit->setObjectName(QStringLiteral("zorv.settings.keyboard.edit"));
    zorvikHelp(edit, QStringLiteral("Tastaturbelegung ansehen und ändern"));
    auto* open = new QPushButton(QStringLiteral("Datei öffnen…"));
    open->setObjectName(QStringLiteral("zorv.settings.keyboard.open"));
    auto* reset = new QPushButton(QStringLiteral("Zurücksetzen…"));
    reset->setObjectName(QStringLiteral("zorv.settings.keyboard.reset"));
    buttons->addWidget(edit);
    buttons->addWidget(open);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(
        new CaptionLabel(QStringLiteral("Im Editor und mit „Zurücksetzen…“ sofort, von Hand geändert ab Neustart.")));

    connect(edit, &QPushButton::clicked, this, [model = model_] { model->openKeymapEditor(); });
    connect(open, &QPushButton::clicked, this, [this] { openKeymapFile(); });
    connect(reset, &QPushButton::clicked, this, [model = model_] { model->resetKeymap(); });

    syncs_.push_back([this, path, state, notice, shadowed, reset] {
        path->setPath(pathText(model_->keymap().fileURL()));
        if (const auto& error = model_->keymapErrorText()) {
            state->setText(QStringLiteral("Datei fehlerhaft: %1").arg(text(*error)));
            state->setRole(ThemeRole::marked);
        } else {
            state->setText(model_->keymapHasOverride() ? QStringLiteral("Eigene Belegung aktiv") : QStringLiteral("Vorlage"));
            state->setRole(ThemeRole::hidden);
        }
        notice->setVisible(model_->keymapResetNotice().has_value());
        notice->setText(text(model_->keymapResetNotice().value_or(std::string())));
        shadowed->setVisible(model_->keymapShadowedText().has_value());
        shadowed->setText(text(model_->keymapShadowedText().value_or(std::string())));
        reset->setEnabled(model_->keymapHasOverride());
    });
}

SettingsPageForm::SettingsPageForm(SettingsPage page, std::shared_ptr<SettingsWindowModel> model, QWidget* parent)
    : QWidget(parent), page_(page), model_(std::move(model)) {
    setObjectName(QString::fromStdString(SettingsPages::paneIdentifier(page_)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsPageView(page_, model_, this);
    layout->addWidget(view_);
}

void SettingsPageForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->refreshOnShow();
}

}  // namespace zorvik::appshell
