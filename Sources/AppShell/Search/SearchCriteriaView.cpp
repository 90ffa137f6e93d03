#include "AppShell/Search/SearchCriteriaView.h"

#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Theme/HeadCard.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/Localization.h"
#include "Commands/Search/SearchWindowStore.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Widgets/ClampedText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorvik::appshell {

using commands::SearchWindowStore;
using paneui::ThemeRole;

namespace {

constexpr std::string_view advancedKey = "searchAdvancedExpanded";

QString tr(const char* german) { return QString::fromStdString(commands::localized(commands::LocalizationValue(german))); }

void paint(QWidget* widget, ThemeRole role) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, paneui::ZorvikTheme::SystemLook::color(role));
    widget->setPalette(palette);
}

// A wrapping plain-text line that shows at most three lines, the last cut off with an ellipsis.
class ClampedLabel final : public QLabel {
public:
    static constexpr int maxLines = 3;
    ClampedLabel() {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(QString());
        clamp();
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        clamp();
    }

private:
    void clamp() {
        const QString shown = paneui::clampText(full_, font(), std::max(1, contentsRect().width()), maxLines).shown;
        if (shown != text()) setText(shown);
    }
    QString full_;
};

QDate dayOf(SearchDraft::Date date) {
    return QDateTime::fromMSecsSinceEpoch(
               std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count())
        .date();
}

// The chosen day at the time of day the draft's date had.
SearchDraft::Date withDay(SearchDraft::Date date, QDate day) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    QDateTime moment = QDateTime::fromMSecsSinceEpoch(millis.count());
    moment.setDate(day);
    const auto rest = date.time_since_epoch() - millis;  // below a millisecond
    return SearchDraft::Date(std::chrono::duration_cast<SearchDraft::Date::duration>(
               std::chrono::milliseconds(moment.toMSecsSinceEpoch()))) + rest;
}

QLineEdit* field(const char* help) {
    auto* edit = new QLineEdit;
    zorvikHelp(edit, tr(help));
    return edit;
}

QComboBox* unitMenu() {
    auto* menu = new QComboBox;
    for (SizeUnit unit : SizeUnits::all)
        menu->addItem(QString::fromUtf8(SizeUnits::rawValue(unit).data(), SizeUnits::rawValue(unit).size()));
    menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    zorvikHelp(menu, tr("Einheit der Größenschranke (1024er-Schritte)"));
    return menu;
}

QWidget* row(std::initializer_list<QWidget*> widgets, bool stretch) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    if (stretch) layout->addStretch(1);
    return holder;
}

}  // namespace

SearchCriteriaView::SearchCriteriaView(std::shared_ptr<SearchWindowStore> store, AppSettings& settings,
                                       ChooseFolder chooseFolder, std::function<void()> handOver, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), settings_(settings), chooseFolder_(std::move(chooseFolder)),
      handOver_(std::move(handOver)) {
    build();
    wasBlocked_ = store_->contentSearchIsBlocked();
    showDraft();
    storeWatch_ = store_->observe([this](SearchWindowStore::Change) { refresh(); });
    settingsWatch_ = settings_.changed().subscribe([this](std::string_view key) {
        if (key == advancedKey) refreshAdvanced();
    });
    refreshAdvanced();
    refresh();
}

SearchCriteriaView::~SearchCriteriaView() {
    *alive_ = false;
    storeWatch_.cancel();
    settingsWatch_.cancel();
}

void SearchCriteriaView::build() {
    auto* formHolder = new QWidget;
    form_ = new QFormLayout(formHolder);
    form_->setContentsMargins(0, 0, 0, 0);
    form_->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form_->setRowWrapPolicy(QFormLayout::DontWrapRows);

    root_ = field("Ordner, in dem gesucht wird — Pfad lässt sich einsetzen");
    choose_ = new QPushButton(tr("Wählen…"));
    zorvikHelp(choose_, tr("Suchordner im Dialog wählen"));
    auto* rootRow = new QWidget;
    auto* rootLayout = new QHBoxLayout(rootRow);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->addWidget(root_, 1);
    rootLayout->addWidget(choose_);
    form_->addRow(tr("Suchen in"), rootRow);
    name_ = field("Muster für den Namen, etwa *.txt — leer findet alles");
    form_->addRow(tr("Namensmuster"), name_);
    firstSection_ = {root_, choose_, name_};

    content_ = field("Text, der in der Datei stehen muss");
    form_->addRow(tr("Inhalt"), content_);
    regex_ = new QCheckBox(tr("Regulärer Ausdruck"));
    zorvikHelp(regex_, tr("Den Inhalt als regulären Ausdruck lesen"));
    case_ = new QCheckBox(tr("Groß-/Kleinschreibung beachten"));
    zorvikHelp(case_, tr("Im Inhalt zwischen groß und klein unterscheiden"));
    form_->addRow(QString(), row({regex_, case_}, true));
    blockedNote_ = new QLabel(QString::fromStdString(SearchWindowStore::contentBlockedHint()));
    blockedNote_->setTextFormat(Qt::PlainText);
    blockedNote_->setWordWrap(true);
    paint(blockedNote_, ThemeRole::hidden);
    form_->addRow(QString(), blockedNote_);
    contentControls_ = {content_, regex_, case_};

    disclosure_ = new QToolButton;
    disclosure_->setAutoRaise(true);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setFocusPolicy(Qt::StrongFocus);
    form_->addRow(disclosure_);

    minSize_ = field("Nur Dateien ab dieser Größe");
    minUnit_ = unitMenu();
    form_->addRow(tr("Größe von"), row({minSize_, minUnit_}, false));
    maxSize_ = field("Nur Dateien bis zu dieser Größe");
    maxUnit_ = unitMenu();
    form_->addRow(tr("Größe bis"), row({maxSize_, maxUnit_}, false));
    const auto picker = [](const char* help) {
        auto* date = new QDateEdit;
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        zorvikHelp(date, tr(help));
        return date;
    };
    afterEnabled_ = new QCheckBox;
    zorvikHelp(afterEnabled_, tr("Untere Datumsschranke einschalten"));
    after_ = picker("Nur Dateien, die nach diesem Tag geändert wurden");
    form_->addRow(tr("Geändert nach"), row({afterEnabled_, after_}, true));
    beforeEnabled_ = new QCheckBox;
    zorvikHelp(beforeEnabled_, tr("Obere Datumsschranke einschalten"));
    before_ = picker("Nur Dateien, die vor diesem Tag geändert wurden");
    form_->addRow(tr("Geändert vor"), row({beforeEnabled_, before_}, true));
    depth_ = new QSpinBox;
    depth_->setRange(0, 64);
    depth_->setSingleStep(1);
    zorvikHelp(depth_, tr("Wie viele Ordnerebenen tief gesucht wird; 0 heißt unbegrenzt"));
    depthText_ = new QLabel;
    depthText_->setTextFormat(Qt::PlainText);
    depthText_->setFont(paneui::ZorvikTheme::digitFont());
    form_->addRow(tr("Maximale Tiefe"), row({depth_, depthText_}, true));
    hidden_ = new QCheckBox(tr("Versteckte Dateien einbeziehen"));
    zorvikHelp(hidden_, tr("Auch Einträge mit einem Punkt am Anfang durchsuchen"));
    form_->addRow(QString(), hidden_);
    cap_ = field("Größere Dateien liest die Inhaltssuche nicht");
    form_->addRow(tr("Inhalte lesen bis (MiB)"), cap_);
    for (int i = form_->rowCount() - 7; i < form_->rowCount(); ++i)
        advancedRows_.push_back(form_->itemAt(i, QFormLayout::FieldRole)->widget());

    start_ = new QPushButton;
    start_->setDefault(true);
    handOverButton_ = new QPushButton(tr("An die Seite übergeben"));
    zorvikHelp(handOverButton_, tr("Die Trefferliste in der aktiven Seite öffnen"));
    auto* validation = new ClampedLabel;
    validation_ = validation;
    paint(validation_, ThemeRole::marked);

    auto* buttons = new QWidget;
    auto* buttonsLayout = new QVBoxLayout(buttons);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(start_);
    buttonRow->addWidget(handOverButton_);
    buttonRow->addStretch(1);
    buttonsLayout->addLayout(buttonRow);
    buttonsLayout->addWidget(validation_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new HeadCard(formHolder));
    layout->addWidget(buttons);
    layout->addStretch(1);

    // The bindings.
    connect(root_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        const filekitcore::FSPath root =
            SearchWindowRules::rootFromText(std::string_view(bytes.constData(), bytes.size()), store_->query().root);
        store_->editQuery([&](search::SearchQuery& query) { query.root = root; });
    });
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        store_->editQuery([&](search::SearchQuery& query) { query.namePattern = text.toStdString(); });
    });
    connect(hidden_, &QCheckBox::toggled, this, [this](bool on) {
        if (showing_ || store_->query().includeHidden == on) return;
        store_->editQuery([&](search::SearchQuery& query) { query.includeHidden = on; });
    });
    connect(choose_, &QPushButton::clicked, this, [this] {
        if (!chooseFolder_) return;
        chooseFolder_([this, alive = alive_](std::optional<filekitcore::FSPath> chosen) {
            if (!*alive || !chosen) return;
            store_->editQuery([&](search::SearchQuery& query) { query.root = *chosen; });
        });
    });
    const auto text = [this](QLineEdit* box, std::string SearchDraft::*member) {
        connect(box, &QLineEdit::textEdited, this,
                [this, member](const QString& value) { edit([&](SearchDraft& d) { d.*member = value.toStdString(); }); });
    };
    text(content_, &SearchDraft::content);
    text(minSize_, &SearchDraft::minSize);
    text(maxSize_, &SearchDraft::maxSize);
    text(cap_, &SearchDraft::cap);
    const auto toggle = [this](QCheckBox* box, bool SearchDraft::*member) {
        connect(box, &QCheckBox::toggled, this, [this, member](bool on) { edit([&](SearchDraft& d) { d.*member = on; }); });
    };
    toggle(regex_, &SearchDraft::isRegex);
    toggle(case_, &SearchDraft::caseSensitive);
    toggle(afterEnabled_, &SearchDraft::afterEnabled);
    toggle(beforeEnabled_, &SearchDraft::beforeEnabled);
    const auto unit = [this](QComboBox* menu, SizeUnit SearchDraft::*member) {
        connect(menu, &QComboBox::currentIndexChanged, this, [this, member](int index) {
            if (index < 0) return;
            edit([&](SearchDraft& d) { d.*member = SizeUnits::all[static_cast<std::size_t>(index)]; });
        });
    };
    unit(minUnit_, &SearchDraft::minUnit);
    unit(maxUnit_, &SearchDraft::maxUnit);
    const auto date = [this](QDateEdit* picker, SearchDraft::Date SearchDraft::*member) {
        connect(picker, &QDateEdit::dateChanged, this, [this, member](QDate day) {
            edit([&](SearchDraft& d) { d.*member = withDay(d.*member, day); });
        });
    };
    date(after_, &SearchDraft::after);
    date(before_, &SearchDraft::before);
    connect(depth_, &QSpinBox::valueChanged, this, [this](int value) { edit([&](SearchDraft& d) { d.depth = value; }); });
    connect(disclosure_, &QToolButton::clicked, this,
            [this] { settings_.setSearchAdvancedExpanded(!settings_.searchAdvancedExpanded()); });
    connect(start_, &QPushButton::clicked, this, &SearchCriteriaView::startOrStop);
    connect(handOverButton_, &QPushButton::clicked, this, [this] {
        if (handOver_) handOver_();
    });
}

void SearchCriteriaView::edit(const std::function<void(SearchDraft&)>& change) {
    if (showing_) return;
    SearchDraft next = draft_;
    change(next);
    if (next == draft_) return;
    draft_ = std::move(next);
    showDraft();
    store_->setQuery(SearchWindowRules::apply(draft_, store_->query()));
}

void SearchCriteriaView::load() {
    const SearchDraft loaded = SearchWindowRules::load(store_->query(), draft_);
    if (loaded == draft_) return;
    draft_ = loaded;
    showDraft();
    store_->setQuery(SearchWindowRules::apply(draft_, store_->query()));
}

void SearchCriteriaView::showDraft() {
    showing_ = true;
    const auto setText = [](QLineEdit* edit, const std::string& value) {
        const QString text = QString::fromStdString(value);
        if (edit->text() != text) edit->setText(text);
    };
    setText(content_, draft_.content);
    regex_->setChecked(draft_.isRegex);
    case_->setChecked(draft_.caseSensitive);
    setText(minSize_, draft_.minSize);
    minUnit_->setCurrentIndex(static_cast<int>(draft_.minUnit));
    setText(maxSize_, draft_.maxSize);
    maxUnit_->setCurrentIndex(static_cast<int>(draft_.maxUnit));
    afterEnabled_->setChecked(draft_.afterEnabled);
    after_->setDate(dayOf(draft_.after));
    beforeEnabled_->setChecked(draft_.beforeEnabled);
    before_->setDate(dayOf(draft_.before));
    depth_->setValue(static_cast<int>(std::clamp<std::int64_t>(draft_.depth, 0, 64)));
    setText(cap_, draft_.cap);
    if (draft_.depth <= 0) {
        depthText_->setText(tr("unbegrenzt"));
        paint(depthText_, ThemeRole::hidden);
    } else {
        depthText_->setText(QString::number(draft_.depth));
        paint(depthText_, ThemeRole::text);
    }
    showing_ = false;
    refresh();
}

void SearchCriteriaView::refresh() {
    const search::SearchQuery& query = store_->query();
    const bool running = store_->state().kind == SearchWindowStore::State::Kind::running;
    const bool blocked = store_->contentSearchIsBlocked();
    if (blocked && !wasBlocked_ && !draft_.content.empty()) {
        // A root that moves into an archive drops the content criterion once.
        wasBlocked_ = true;
        edit([](SearchDraft& d) { d.content.clear(); });
        return;
    }
    wasBlocked_ = blocked;

    // The typed text stays while it names the query's root (a trailing "/", say).
    const QByteArray typed = root_->text().toUtf8();
    if (!SearchWindowRules::rootFromText(std::string_view(typed.constData(), typed.size()), query.root)
             .sameSpelling(query.root))
        root_->setText(QString::fromStdString(SearchWindowRules::rootText(query.root)));
    const QString pattern = QString::fromStdString(query.namePattern);
    if (name_->text() != pattern) name_->setText(pattern);
    if (hidden_->isChecked() != query.includeHidden) {
        showing_ = true;
        hidden_->setChecked(query.includeHidden);
        showing_ = false;
    }

    for (QWidget* widget : firstSection_) widget->setEnabled(!running);
    for (QWidget* widget : contentControls_) widget->setEnabled(!running && !blocked);
    form_->setRowVisible(blockedNote_, blocked);
    for (QWidget* widget : advancedRows_) widget->setEnabled(!running);
    after_->setEnabled(!running && draft_.afterEnabled);
    before_->setEnabled(!running && draft_.beforeEnabled);
    disclosure_->setText(SearchWindowRules::advancedIsRefined(query) ? tr("Erweitert \u2022") : tr("Erweitert"));

    start_->setText(running ? tr("Stopp") : tr("Start"));
    zorvikHelp(start_, running ? tr("Lauf anhalten; die bisherigen Treffer bleiben stehen")
                               : tr("Suche mit diesen Kriterien starten"));
    handOverButton_->setEnabled(SearchWindowRules::handOverEnabled(store_->state(), !store_->hits().empty()));
    auto* validation = static_cast<ClampedLabel*>(validation_);
    const QString error = store_->validationError() ? QString::fromStdString(*store_->validationError()) : QString();
    if (validation->fullText() != error) validation->setFullText(error);
    validation_->setVisible(store_->validationError().has_value());
}

void SearchCriteriaView::refreshAdvanced() {
    const bool open = settings_.searchAdvancedExpanded();
    disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    for (int i = form_->rowCount() - 7; i < form_->rowCount(); ++i) form_->setRowVisible(i, open);
}

void SearchCriteriaView::startOrStop() {
    if (store_->state().kind == SearchWindowStore::State::Kind::running) store_->stop();
    else store_->start();
}

void SearchCriteriaView::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        startOrStop();
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

void SearchCriteriaView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        paint(blockedNote_, ThemeRole::hidden);
        paint(depthText_, draft_.depth <= 0 ? ThemeRole::hidden : ThemeRole::text);
        paint(validation_, ThemeRole::marked);
    }
    QWidget::changeEvent(event);
}

int SearchCriteriaView::fittingHeight(int width) const {
    // Rows shown or hidden just now tell their layouts through posted requests: take them first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QLayout* own = layout();
    own->activate();
    const int height = own->hasHeightForWidth() ? own->totalHeightForWidth(width) : own->totalSizeHint().height();
    return std::max(height, own->totalMinimumSize().height());
}

}  // namespace zorvik::appshell
