#include "AppShell/BatchRename/BatchRenameHeadView.h"

#include "AppShell/BatchRename/BatchRenameHeadRules.h"
#include "AppShell/BatchRename/PatternLegendPopover.h"
#include "AppShell/BatchRename/PresetSaveSheet.h"
#include "AppShell/Sheets/SheetParts.h"
#include "AppShell/Theme/HeadCard.h"
#include "AppShell/Theme/ThemeRevision.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/BatchRename/BatchRenameStore.h"
#include "Commands/Localization.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Widgets/ClampedText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik::appshell {

using batchrename::CaseMode;
using batchrename::RenameRule;
using commands::BatchRenameStore;
using paneui::ThemeRole;

namespace {
namespace headparts {

QString text(const char* german) {
    return QString::fromStdString(commands::localized(commands::LocalizationValue(german)));
}

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void colour(QWidget& widget, ThemeRole role) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, paneui::ZorvikTheme::SystemLook::color(role));
    palette.setColor(QPalette::Text, paneui::ZorvikTheme::SystemLook::color(role));
    widget.setPalette(palette);
}

// A plain-text message that wraps at the width it is given (it never asks for more), shows at
// most two lines and cuts the second at the end.
class MessageLine final : public QLabel {
public:
    static constexpr int maxLines = 2;
    MessageLine() {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setMessage(const QString& message) {
        if (message == full_) return;
        full_ = message;
        clamp(std::max(1, contentsRect().width()));
        updateGeometry();
    }
    const QString& message() const { return full_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return std::max(1, lines(width).second) * fontMetrics().lineSpacing() + 2;
    }
    QSize sizeHint() const override { return {0, heightForWidth(std::max(1, width()))}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().lineSpacing()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        clamp(std::max(1, contentsRect().width()));
    }

private:
    // The shown text at `width` and how many lines it takes.
    std::pair<QString, int> lines(int width) const {
        const auto clamped = paneui::clampText(full_, font(), width, maxLines);
        return {clamped.shown, clamped.lines};
    }
    void clamp(int width) {
        const QString shown = lines(width).first;
        if (shown != text()) setText(shown);
    }
    QString full_;
};

QLabel* rowLabel(const QString& title) {
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(BatchRenameHeadView::labelWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QString caseTitle(CaseMode mode) {
    switch (mode) {
    case CaseMode::unchanged: return text("unverändert");
    case CaseMode::lower: return text("klein");
    case CaseMode::upper: return text("GROSS");
    case CaseMode::firstUpper: return text("Erster Buchstabe groß");
    case CaseMode::eachWordUpper: return text("Jedes Wort groß");
    }
    return {};
}

constexpr std::array<CaseMode, 5> caseModes{CaseMode::unchanged, CaseMode::lower, CaseMode::upper,
                                            CaseMode::firstUpper, CaseMode::eachWordUpper};

Binding<RenameRule> ruleOf(const std::shared_ptr<BatchRenameStore>& store) {
    std::weak_ptr<BatchRenameStore> weak = store;
    return {[weak] { return weak.lock() ? weak.lock()->rule() : RenameRule{}; },
            [weak](RenameRule rule) {
                if (auto s = weak.lock()) s->setRule(std::move(rule));
            }};
}

// A binding on one field of the store's rule: a write replaces the rule by a copy with it changed.
template <class T>
Binding<T> member(const std::shared_ptr<BatchRenameStore>& store, T RenameRule::*field) {
    const Binding<RenameRule> rule = ruleOf(store);
    return {[rule, field] { return rule.get().*field; },
            [rule, field](T value) {
                RenameRule next = rule.get();
                next.*field = std::move(value);
                rule.set(std::move(next));
            }};
}

// A preset name as a menu title: shown as stored, an "&" as itself rather than a mnemonic.
QString menuTitle(const std::string& name) {
    return QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString counterText(std::int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

}  // namespace headparts
}  // namespace

BatchRenameHeadView::BatchRenameHeadView(std::shared_ptr<BatchRenameStore> store, std::function<void()> close,
                                         OpenHelp openHelp, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), close_(std::move(close)), openHelp_(std::move(openHelp)) {
    build();
    showRule();
    showState();
    refreshPresetMenu();
    storeWatch_ = store_->observe([this](BatchRenameStore::Change change) {
        if (change == BatchRenameStore::Change::rule) showRule();
        if (change == BatchRenameStore::Change::canStart || change == BatchRenameStore::Change::validationError ||
            change == BatchRenameStore::Change::hint)
            showState();
    });
    themeWatch_ = ThemeRevision::shared().observe([this] { paintRoles(); });
}

BatchRenameHeadView::~BatchRenameHeadView() {
    *alive_ = false;
    storeWatch_.cancel();
    themeWatch_.cancel();
}

PresetSaveSheet* BatchRenameHeadView::saveSheet() const { return saveSheet_; }

PatternLegendPopover* BatchRenameHeadView::legend() const { return legend_; }

void BatchRenameHeadView::build() {
    auto* cards = new QWidget;
    auto* cardRow = new QHBoxLayout(cards);
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->setSpacing(0);
    // 8 outside the cards and 8 between them, nothing below: the buttons keep their own 8.
    const int half = HeadCard::outset / 2;
    auto* muster = new HeadCard(patternCard(), QMargins(HeadCard::outset, HeadCard::outset, half, 0));
    auto* suchen = new HeadCard(searchCard(), QMargins(half, HeadCard::outset, HeadCard::outset, 0));
    // The two cards share the row's width equally, never narrower than the wider one needs.
    const int minimum = std::max(muster->minimumSizeHint().width(), suchen->minimumSizeHint().width());
    for (HeadCard* card : {muster, suchen}) {
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHorizontalStretch(1);
        card->setSizePolicy(policy);
        card->setMinimumWidth(minimum);
        cardRow->addWidget(card, 1, Qt::AlignTop);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(cards);
    column->addWidget(buttonsBlock());
    column->addStretch(1);
    setMinimumHeight(minimumHeight);
    paintRoles();
}

namespace {
namespace headparts {

QWidget* card(const QString& title, const std::vector<QWidget*>& rows) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* heading = sheetLabel(title, TextStyle::headline);
    column->addWidget(heading);
    for (QWidget* row : rows) column->addWidget(row);
    return holder;
}

// The label in the 80 px column, then the content.
QWidget* labeled(QLabel* label, const std::vector<QWidget*>& content, bool stretch, std::vector<QLabel*>& labels,
                 int spacing = 6) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(label, 0, Qt::AlignVCenter);
    labels.push_back(label);
    auto* inner = new QHBoxLayout;
    inner->setSpacing(spacing);
    for (QWidget* widget : content) inner->addWidget(widget, 0, Qt::AlignVCenter);
    if (stretch) inner->addStretch(1);
    row->addLayout(inner, 1);
    return holder;
}

}  // namespace headparts
}  // namespace

QWidget* BatchRenameHeadView::patternCard() {
    using namespace headparts;
    namespace Theme = paneui::ZorvikTheme;
    std::vector<QLabel*> labels;

    const auto patternField = [this](Field field, std::string RenameRule::*member, const char* tip) {
        auto* edit = new QLineEdit;
        zorvikHelp(edit, text(tip));
        edit->installEventFilter(this);
        const Binding<std::string> binding = BatchRenameHeadRules::writingOnlyChanges(headparts::member(store_, member));
        connect(edit, &QLineEdit::textEdited, this, [binding](const QString& typed) { binding.set(utf8(typed)); });
        connect(edit, &QLineEdit::cursorPositionChanged, this, [this, field] { rememberCaret(field); });
        connect(edit, &QLineEdit::selectionChanged, this, [this, field] { rememberCaret(field); });
        connect(edit, &QLineEdit::returnPressed, this, [this] { startIfEnabled(); });
        return edit;
    };
    name_ = patternField(Field::name, &RenameRule::namePattern, "Muster für den Namen ohne Erweiterung");
    ext_ = patternField(Field::ext, &RenameRule::extensionPattern, "Muster für die Erweiterung ohne Punkt");

    legendButton_ = new QToolButton;
    legendButton_->setAutoRaise(true);
    legendButton_->setFocusPolicy(Qt::TabFocus);
    legendButton_->setAccessibleName(text("Platzhalter-Legende"));
    zorvikHelp(legendButton_, text("Platzhalter-Legende anzeigen"));
    connect(legendButton_, &QToolButton::clicked, this, [this] { toggleLegend(); });

    std::vector<QWidget*> quick;
    for (std::string_view token : placeholders) {
        auto* button = new QToolButton;
        button->setText(QString::fromUtf8(token.data(), static_cast<qsizetype>(token.size())));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFont(Theme::smallFont());
        // Pressing one leaves the keyboard focus in the pattern field, as a click on a tool does.
        button->setFocusPolicy(Qt::TabFocus);
        zorvikHelp(button, text("Platzhalter an der Schreibmarke einfügen"));
        connect(button, &QToolButton::clicked, this, [this, token] { insert(token); });
        placeholderButtons_.push_back(button);
        quick.push_back(button);
    }

    const auto counterField = [this, &labels](std::int64_t RenameRule::*member, const char* title, const char* tip,
                                              QLineEdit*& edit) {
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* label = new QLabel(text(title));
        label->setTextFormat(Qt::PlainText);
        label->setFont(paneui::ZorvikTheme::smallFont());
        labels.push_back(label);
        edit = new QLineEdit;
        edit->setFont(paneui::ZorvikTheme::smallFont());
        edit->setFixedWidth(counterWidth);
        edit->setAlignment(Qt::AlignCenter);
        auto* validator = new QIntValidator(edit);
        validator->setLocale(QLocale());
        edit->setValidator(validator);
        zorvikHelp(edit, text(tip));
        const Binding<std::int64_t> binding = BatchRenameHeadRules::writingOnlyChanges(headparts::member(store_, member));
        connect(edit, &QLineEdit::textEdited, this, [binding, edit](const QString& typed) {
            QString candidate = typed;
            int position = 0;
            if (edit->validator()->validate(candidate, position) != QValidator::Acceptable) return;
            bool ok = false;
            const int value = QLocale().toInt(typed, &ok);
            if (ok) binding.set(value);
        });
        // A text that did not parse shows the rule's value again once the field loses focus.
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::returnPressed, this, [this] { startIfEnabled(); });
        row->addWidget(label, 0, Qt::AlignVCenter);
        row->addWidget(edit, 0, Qt::AlignVCenter);
        return holder;
    };
    std::vector<QWidget*> counters{
        counterField(&RenameRule::counterStart, "Start", "Erste Zahl des Zählers", counterStart_),
        counterField(&RenameRule::counterStep, "Schritt", "Um wie viel der Zähler je Zeile steigt", counterStep_),
        counterField(&RenameRule::counterDigits, "Stellen",
                     "Auf wie viele Stellen der Zähler mit Nullen aufgefüllt wird", counterDigits_)};

    QWidget* content = card(text("Muster"),
                            {labeled(rowLabel(text("Name")), {name_, legendButton_}, false, labels),
                             labeled(rowLabel(text("Erweiterung")), {ext_}, false, labels),
                             labeled(rowLabel(text("Platzhalter")), quick, true, labels, 4),
                             labeled(rowLabel(text("Zähler")), counters, true, labels, 8)});
    // The fields take the rest of their rows.
    for (QLineEdit* edit : {name_, ext_}) edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QLabel* label : labels) roleColoured_.emplace_back(label, static_cast<int>(ThemeRole::hidden));
    return content;
}

QWidget* BatchRenameHeadView::searchCard() {
    using namespace headparts;
    namespace Theme = paneui::ZorvikTheme;
    std::vector<QLabel*> labels;

    const auto textField = [this](std::string RenameRule::*member, const char* tip) {
        auto* edit = new QLineEdit;
        zorvikHelp(edit, text(tip));
        edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const Binding<std::string> binding = BatchRenameHeadRules::writingOnlyChanges(headparts::member(store_, member));
        connect(edit, &QLineEdit::textEdited, this, [binding](const QString& typed) { binding.set(utf8(typed)); });
        connect(edit, &QLineEdit::returnPressed, this, [this] { startIfEnabled(); });
        return edit;
    };
    search_ = textField(&RenameRule::search, "Text, der im Namen gesucht wird");
    replace_ = textField(&RenameRule::replace, "Text, der an die gefundene Stelle tritt");

    const auto box = [this](const char* title, const char* tip, Binding<bool> binding) {
        auto* check = new QCheckBox(text(title));
        check->setFont(Theme::smallFont());
        zorvikHelp(check, text(tip));
        connect(check, &QCheckBox::clicked, this, [binding](bool on) { binding.set(on); });
        return check;
    };
    regex_ = box("Regulärer Ausdruck", "Das Suchen-Feld als regulären Ausdruck lesen",
                 member(store_, &RenameRule::searchIsRegex));
    includesExtension_ = box("Auch Erweiterung", "Suchen, Ersetzen und Groß/Klein auch auf die Erweiterung anwenden",
                             member(store_, &RenameRule::searchIncludesExtension));
    ignoreCase_ = box("Groß-/Kleinschreibung ignorieren", "Beim Suchen nicht zwischen groß und klein unterscheiden",
                      BatchRenameHeadRules::ignoringCase(member(store_, &RenameRule::searchCaseSensitive)));

    auto* switches = new QWidget;
    auto* switchRow = new QHBoxLayout(switches);
    switchRow->setContentsMargins(0, 0, 0, 0);
    switchRow->setSpacing(12);
    switchRow->addWidget(regex_);
    switchRow->addWidget(includesExtension_);
    switchRow->addStretch(1);
    auto* caseRow = new QWidget;
    auto* caseLayout = new QHBoxLayout(caseRow);
    caseLayout->setContentsMargins(0, 0, 0, 0);
    caseLayout->addWidget(ignoreCase_);
    caseLayout->addStretch(1);

    caseMode_ = new QComboBox;
    caseMode_->setFont(Theme::smallFont());
    caseMode_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (CaseMode mode : caseModes) caseMode_->addItem(caseTitle(mode));
    zorvikHelp(caseMode_, text("Schreibweise des fertigen Namens"));
    const Binding<CaseMode> caseBinding = member(store_, &RenameRule::caseMode);
    connect(caseMode_, &QComboBox::activated, this, [caseBinding](int index) {
        if (index >= 0 && index < static_cast<int>(caseModes.size()))
            caseBinding.set(caseModes[static_cast<std::size_t>(index)]);
    });

    QWidget* content = card(text("Suchen und Ersetzen"),
                            {labeled(rowLabel(text("Suchen")), {search_}, false, labels),
                             labeled(rowLabel(text("Ersetzen")), {replace_}, false, labels), switches, caseRow,
                             labeled(rowLabel(text("Groß/Klein")), {caseMode_}, true, labels)});
    for (QLabel* label : labels) roleColoured_.emplace_back(label, static_cast<int>(ThemeRole::hidden));
    return content;
}

QWidget* BatchRenameHeadView::buttonsBlock() {
    using namespace headparts;
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    start_ = new QPushButton(text("Start"));
    start_->setDefault(true);
    zorvikHelp(start_, text("Umbenennen starten und das Fenster schließen"));
    recheck_ = new QPushButton(text("Neu prüfen"));
    recheck_->setAutoDefault(false);
    zorvikHelp(recheck_, text("Vorschau und Konflikte neu berechnen"));
    reset_ = new QPushButton(text("Zurücksetzen"));
    reset_->setAutoDefault(false);
    zorvikHelp(reset_, text("Alle Felder auf die Vorgabe zurücksetzen"));
    presets_ = new QToolButton;
    presets_->setText(text("Vorlagen"));
    presets_->setPopupMode(QToolButton::InstantPopup);
    presets_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    zorvikHelp(presets_, text("Benannte Muster laden, sichern und löschen"));
    presetMenu_ = new QMenu(presets_);
    presets_->setMenu(presetMenu_);
    connect(presetMenu_, &QMenu::aboutToShow, this, [this] { refreshPresetMenu(); });
    row->addWidget(start_);
    row->addWidget(recheck_);
    row->addWidget(reset_);
    row->addStretch(1);
    row->addWidget(presets_);
    column->addLayout(row);

    error_ = new MessageLine;
    hint_ = new MessageLine;
    column->addWidget(error_);
    column->addWidget(hint_);
    roleColoured_.emplace_back(error_, static_cast<int>(ThemeRole::marked));
    roleColoured_.emplace_back(hint_, static_cast<int>(ThemeRole::warning));

    connect(start_, &QPushButton::clicked, this, [this] { start(); });
    connect(recheck_, &QPushButton::clicked, this, [this] { store_->recheck([] {}); });
    connect(reset_, &QPushButton::clicked, this, [this] { store_->reset(); });
    return block;
}

void BatchRenameHeadView::showRule() {
    using namespace headparts;
    const RenameRule& rule = store_->rule();
    showing_ = true;
    // A field keeps its text while it says the same (typed decomposed, stored precomposed …).
    const auto put = [](QLineEdit* edit, const std::string& value) {
        if (!filekitcore::unicode::canonicallyEqual(utf8(edit->text()), value)) edit->setText(QString::fromStdString(value));
    };
    put(name_, rule.namePattern);
    put(ext_, rule.extensionPattern);
    put(search_, rule.search);
    put(replace_, rule.replace);
    const auto number = [](QLineEdit* edit, std::int64_t value) {
        bool ok = false;
        const qlonglong shown = QLocale().toLongLong(edit->text(), &ok);
        if (!ok || shown != value) edit->setText(counterText(value));
    };
    number(counterStart_, rule.counterStart);
    number(counterStep_, rule.counterStep);
    number(counterDigits_, rule.counterDigits);
    regex_->setChecked(rule.searchIsRegex);
    includesExtension_->setChecked(rule.searchIncludesExtension);
    ignoreCase_->setChecked(!rule.searchCaseSensitive);
    const auto mode = std::find(caseModes.begin(), caseModes.end(), rule.caseMode);
    caseMode_->setCurrentIndex(static_cast<int>(mode - caseModes.begin()));
    showing_ = false;
}

void BatchRenameHeadView::showState() {
    start_->setEnabled(store_->canStart());
    auto* error = static_cast<headparts::MessageLine*>(error_);
    auto* hint = static_cast<headparts::MessageLine*>(hint_);
    error->setMessage(store_->validationError() ? QString::fromStdString(*store_->validationError()) : QString());
    error->setVisible(store_->validationError().has_value());
    hint->setMessage(store_->hint() ? QString::fromStdString(*store_->hint()) : QString());
    hint->setVisible(store_->hint().has_value());
}

void BatchRenameHeadView::paintRoles() {
    for (auto& [widget, role] : roleColoured_) headparts::colour(*widget, static_cast<ThemeRole>(role));
    if (!legendButton_) return;
    // In the text colour, so that the symbol shows on a dark look as well.
    const QPixmap symbol = paneui::SymbolImages::tinted("info.circle", QSize(16, 16), paneui::ZorvikTheme::SystemLook::color(ThemeRole::text),
                                                        devicePixelRatioF());
    legendButton_->setIcon(symbol.isNull() ? paneui::SymbolImages::icon("info.circle") : QIcon(symbol));
}

void BatchRenameHeadView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) paintRoles();
    QWidget::changeEvent(event);
}

bool BatchRenameHeadView::eventFilter(QObject* watched, QEvent* event) {
    const bool isCounter = watched == counterStart_ || watched == counterStep_ || watched == counterDigits_;
    if (isCounter && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        showRule();
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // A popup holds the keyboard only for a while; the field keeps its focus meanwhile.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            const std::optional<Field> field = watched == name_ ? std::optional(Field::name)
                                               : watched == ext_ ? std::optional(Field::ext)
                                                                 : std::nullopt;
            if (field) {
                if (event->type() == QEvent::FocusIn) {
                    focus_ = field;
                    lastFocused_ = *field;
                } else if (focus_ == field) {
                    focus_.reset();
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::optional<std::int64_t> BatchRenameHeadView::rememberedCaret(Field field) const {
    const auto found = caret_.find(field);
    if (found == caret_.end()) return std::nullopt;
    return found->second;
}

void BatchRenameHeadView::rememberCaret(Field field) {
    if (showing_ || !focus_ || *focus_ != field) return;
    QLineEdit* edit = patternField(field);
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const auto reported =
        BatchRenameHeadRules::caret(edit->isVisible() ? static_cast<const void*>(edit->window()) : nullptr, start,
                                    caretWindow_);
    if (!reported) return;
    caretWindow_ = reported->window;
    caret_[field] = reported->position;
}

void BatchRenameHeadView::insert(std::string_view token) {
    const Field field = lastFocused_;
    RenameRule rule = store_->rule();
    std::string& pattern = field == Field::name ? rule.namePattern : rule.extensionPattern;
    BatchRenameHeadRules::Insertion inserted = BatchRenameHeadRules::inserting(pattern, rememberedCaret(field), token);
    pattern = std::move(inserted.text);
    store_->setRule(std::move(rule));
    caret_[field] = inserted.caret;
    restoreCaret(inserted.caret, field);
}

void BatchRenameHeadView::restoreCaret(std::int64_t offset, Field field) {
    if (focus_ != field) return;
    QMetaObject::invokeMethod(
        this,
        [this, offset, field] {
            QLineEdit* edit = patternField(field);
            if (caretWindow_ == nullptr || focus_ != field || edit->window() != caretWindow_) return;
            edit->setCursorPosition(static_cast<int>(std::min<std::int64_t>(offset, edit->text().size())));
        },
        Qt::QueuedConnection);
}

void BatchRenameHeadView::startIfEnabled() {
    if (start_->isEnabled()) start();
}

void BatchRenameHeadView::start() {
    store_->start([alive = alive_, close = close_](std::optional<fileops::JobID> job) {
        if (*alive && job && close) close();
    });
}

void BatchRenameHeadView::refreshPresetMenu() {
    presetMenu_->clear();
    const std::vector<std::string> names = store_->presetNames();
    for (const std::string& name : names) {
        QAction* load = presetMenu_->addAction(headparts::menuTitle(name));
        connect(load, &QAction::triggered, this, [this, name] { store_->loadPreset(name); });
    }
    presetMenu_->addSeparator();
    QAction* saveAs = presetMenu_->addAction(headparts::text("Speichern unter…"));
    connect(saveAs, &QAction::triggered, this, [this] { openSaveSheet(); });
    QMenu* remove = presetMenu_->addMenu(headparts::text("Löschen"));
    for (const std::string& name : names) {
        QAction* item = remove->addAction(headparts::menuTitle(name));
        connect(item, &QAction::triggered, this, [this, name] {
            store_->deletePreset(name);
            refreshPresetMenu();
        });
    }
    remove->setEnabled(!names.empty());
    remove->menuAction()->setEnabled(!names.empty());
}

void BatchRenameHeadView::openSaveSheet() {
    if (saveSheet_) saveSheet_->deleteLater();
    auto* sheet = new PresetSaveSheet(
        [this, alive = alive_](const std::string& name) {
            if (!*alive) return;
            store_->savePreset(name);
            refreshPresetMenu();
        },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    saveSheet_ = sheet;
    sheet->open();
    sheet->nameField()->setFocus();
}

void BatchRenameHeadView::toggleLegend() {
    if (legend_ && legend_->isVisible()) {
        legend_->close();
        return;
    }
    if (legend_) legend_->deleteLater();
    auto* popover = new PatternLegendPopover(
        PatternLegend::entries(),
        [this](const std::string& token) {
            if (legend_) legend_->close();
            insert(token);
        },
        [this] {
            if (legend_) legend_->close();
            if (openHelp_) openHelp_(HelpTopic::batchRename, std::nullopt);
        },
        this);
    legend_ = popover;
    popover->popUpBelow(*legendButton_);
}

int BatchRenameHeadView::fittingHeight(int width) const {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QLayout* own = layout();
    own->activate();
    const int height = own->hasHeightForWidth() ? own->totalHeightForWidth(width) : own->totalSizeHint().height();
    return std::max({height, own->totalMinimumSize().height(), minimumHeight});
}

}  // namespace zorvik::appshell
