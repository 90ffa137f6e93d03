#include "AppShell/Settings/Window/SettingsPageView.h"

#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Settings/AppearancePageModel.h"
#include "AppShell/Settings/Window/SettingsWindowModel.h"
#include "AppShell/Theme/ThemeRevision.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/Jobs/ConflictSheetModel.h"
#include "FileKitCore/Operations/Verdict.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Window/WindowSettingsHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zorvik::appshell {

namespace {

using filekitcore::ConflictKind;
using filekitcore::Verdict;

QString text(const std::string& value) { return QString::fromStdString(value); }

// A note under controls: the caption font in the colour of hidden text, following the look.
class CaptionLabel final : public QLabel {
public:
    explicit CaptionLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {
        setFont(paneui::ZorvikTheme::captionFont());
        setWordWrap(true);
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
        QPalette shade = palette();
        shade.setColor(QPalette::WindowText, paneui::ZorvikTheme::SystemLook::color(paneui::ThemeRole::hidden));
        setPalette(shade);
    }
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
        // The other pages bring their contents of their own.
        case SettingsPage::appearance:
        case SettingsPage::keyboard:
        case SettingsPage::terminal:
        case SettingsPage::preview:
        case SettingsPage::updates: break;
    }
    layout->addStretch(1);
    sync();
    settingsWatch_ = model_->settings().changed().subscribe([this](std::string_view) { sync(); });
}

SettingsPageView::~SettingsPageView() = default;

QString SettingsPageView::secondsText(double seconds) { return secondsText(seconds, QLocale::system()); }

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
    first.rows->addRow(QStringLiteral("Tooltip-Verzögerung"), delay);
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
    addFooter(page, QStringLiteral("Gemerkt werden nur Ordnerpfade, auch von Netzvolumes, aber nicht von Servern; "
                                   "sie bleiben auf diesem Rechner. Nie Befehle oder Ausgaben."));

    Section quit = addSection(page, QStringLiteral("Beenden"));
    auto* eject = toggle(*quit.rows, QStringLiteral("Beim Beenden auswerfen, was Zorvik eingehängt hat"),
                         &AppSettings::ejectsZorvikMountsOnQuit,
                         [&settings](bool on) { settings.setEjectsZorvikMountsOnQuit(on); });
    eject->setObjectName(QStringLiteral("zorv.settings.general.ejectsZorvikMountsOnQuit"));
    zorvikHelp(eject,
               QStringLiteral("Wirft beim Beenden die Netzfreigaben aus, die Zorvik in dieser Sitzung verbunden hat"));
    addFooter(page, QStringLiteral("Gilt nur für Netzlaufwerke, die Zorvik verbunden hat. Das Beenden kann dann "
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
