#include "AppShell/Keymap/KeymapEditorView.h"

#include "AppShell/Keymap/KeyCaptureField.h"
#include "AppShell/Keymap/KeymapEditorModel.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/Localization.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Widgets/LabelColour.h"
#include "PaneUI/Widgets/LiteralTitle.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <optional>

namespace zorvik::appshell {

using commands::CommandID;
using commands::KeyChord;
using paneui::ThemeRole;
namespace SystemLook = paneui::ZorvikTheme::SystemLook;
namespace Fonts = paneui::ZorvikTheme;

namespace keymapeditor {

QString viewText(const char* german, std::vector<std::string> arguments = {}) {
    return QString::fromStdString(commands::localized(commands::LocalizationValue(german, std::move(arguments))));
}
QString viewQ(const std::string& text) { return QString::fromStdString(text); }

constexpr int rowPadX = 8;
constexpr int rowPadY = 5;
constexpr int rowSpacing = 8;

QLabel* viewLabel(const QFont& font) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QFrame* viewDivider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}


// The model's rows as a list model: one item per row, identified by the row's command.
class RowListModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const KeymapEditorRow& row = rows_[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return viewQ(row.title);
        return {};
    }

    const std::vector<KeymapEditorRow>& rows() const { return rows_; }
    const KeymapEditorRow& row(int i) const { return rows_[static_cast<std::size_t>(i)]; }
    int indexOf(const CommandID& id) const {
        const auto it = std::ranges::find(rows_, id, &KeymapEditorRow::id);
        return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
    }

    // The same commands in the same order keep the list's items (and its selection); anything
    // else starts the list anew.
    void setRows(std::vector<KeymapEditorRow> rows) {
        const bool sameItems = std::ranges::equal(rows, rows_, {}, &KeymapEditorRow::id, &KeymapEditorRow::id);
        if (sameItems) {
            Q_EMIT layoutAboutToBeChanged();
            rows_ = std::move(rows);
            Q_EMIT layoutChanged();
            if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
            return;
        }
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }

private:
    std::vector<KeymapEditorRow> rows_;
};

// The places of one row's parts inside its rectangle.
struct RowGeometry {
    QRect title;
    QRect keys;
    QRect addKey;
    QRect standard;
    std::vector<QRect> hints;
    int height = 0;
};

// Paints the rows, hits their two buttons, and gives rows with an open ambiguity a persistent
// editor with the choice menu.
class RowDelegate final : public QStyledItemDelegate {
public:
    RowDelegate(const KeymapEditorModel& model, const RowListModel& rows, QListView& view)
        : QStyledItemDelegate(&view), model_(model), rows_(rows), view_(view) {}

    std::function<void(int row, KeymapEditorView::RowButton)> onButton;
    std::function<void(int row)> onTextClick;
    std::function<void(const CommandID&, const KeyChord&)> onChoose;

    static bool hasChoices(const KeymapEditorRow& row) {
        return std::ranges::any_of(row.keys, [](const auto& key) { return !key.candidates.empty(); });
    }

    RowGeometry geometry(const KeymapEditorRow& row, const QRect& rect) const {
        RowGeometry g;
        const QWidget* widget = &view_;
        const QFontMetrics body(view_.font());
        const QSize addSize = buttonSize(viewText("Taste hinzufügen…"));
        const QSize standardSize = buttonSize(viewText("Standard"));
        const int top = rect.top() + rowPadY;
        g.standard = QRect(QPoint(rect.right() - rowPadX - standardSize.width() + 1, top), standardSize);
        g.addKey = QRect(QPoint(g.standard.left() - rowSpacing - addSize.width(), top), addSize);
        const int left = rect.left() + rowPadX;
        const int width = std::max(40, g.addKey.left() - rowSpacing - left);
        const int line = body.height();
        g.title = QRect(left, top, width, line);
        int keysHeight = line;
        if (hasChoices(row)) keysHeight = std::max(keysHeight, choiceButtonHeight(widget));
        g.keys = QRect(left, g.title.bottom() + 1, width, keysHeight);
        int y = g.keys.bottom() + 1;
        const QFontMetrics caption(Fonts::captionFont());
        for (const KeymapEditorHint& hint : row.hints) {
            const QString text = viewQ(KeymapEditorRows::text(hint, model_.registry()));
            const QRect needed = caption.boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, text);
            g.hints.emplace_back(left, y, width, needed.height());
            y += needed.height();
        }
        const int contentBottom = std::max(y, std::max(g.addKey.bottom(), g.standard.bottom()) + 1);
        g.height = contentBottom + rowPadY - rect.top();
        return g;
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = std::max(320, view_.viewport()->width());
        return {width, geometry(rows_.row(index.row()), QRect(0, 0, width, 0)).height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        opt.text.clear();
        const QWidget* widget = &view_;
        QStyle* style = widget->style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

        const KeymapEditorRow& row = rows_.row(index.row());
        const RowGeometry g = geometry(row, option.rect);
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const QPalette::ColorGroup group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        const QColor ink = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor secondary = selected ? ink : SystemLook::color(ThemeRole::hidden);

        painter->save();
        painter->setFont(view_.font());
        painter->setPen(ink);
        const QFontMetrics body(view_.font());
        painter->drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
                          body.elidedText(viewQ(row.title), Qt::ElideRight, g.title.width()));
        if (row.keys.empty()) {
            painter->setPen(secondary);
            painter->drawText(g.keys, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("–"));
        } else if (!hasChoices(row)) {
            int x = g.keys.left();
            for (const auto& key : row.keys) {
                const QString glyph = viewQ(key.glyph);
                const int w = body.horizontalAdvance(glyph);
                if (x + w > g.keys.right() + 1) break;
                painter->drawText(QRect(x, g.keys.top(), w, g.keys.height()), Qt::AlignLeft | Qt::AlignVCenter, glyph);
                x += w + rowSpacing;
            }
        }
        painter->setFont(Fonts::captionFont());
        for (std::size_t i = 0; i < row.hints.size(); ++i) {
            const bool before = std::holds_alternative<KeymapEditorHint::WasBefore>(row.hints[i].value);
            // On the selection's colour every hint reads in the selected text colour.
            painter->setPen(selected || before ? secondary : SystemLook::color(ThemeRole::warning));
            painter->drawText(g.hints[i], Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                              viewQ(KeymapEditorRows::text(row.hints[i], model_.registry())));
        }
        painter->restore();

        paintButton(painter, g.addKey, viewText("Taste hinzufügen…"), true, isPressed(index.row(), KeymapEditorView::RowButton::addKey));
        paintButton(painter, g.standard, viewText("Standard"), !row.isDefault,
                    isPressed(index.row(), KeymapEditorView::RowButton::standard));
    }

    // A mouse event on a row, before the list handles it (rows with a persistent editor never
    // pass their clicks to a delegate): true when a painted button took it.
    bool mouse(QMouseEvent& event, int rowIndex, const QRect& rect) {
        const auto type = event.type();
        if (event.button() != Qt::LeftButton) return false;
        const KeymapEditorRow& row = rows_.row(rowIndex);
        const RowGeometry g = geometry(row, rect);
        const QPoint at = event.position().toPoint();
        std::optional<KeymapEditorView::RowButton> hit;
        if (g.addKey.contains(at)) hit = KeymapEditorView::RowButton::addKey;
        else if (g.standard.contains(at)) hit = KeymapEditorView::RowButton::standard;

        if (type == QEvent::MouseButtonRelease) {
            const auto pressed = std::exchange(pressed_, std::nullopt);
            if (!pressed) return false;
            view_.viewport()->update();
            if (pressed->first == rowIndex && hit == pressed->second) {
                const bool enabled = *hit == KeymapEditorView::RowButton::addKey || !row.isDefault;
                if (enabled && onButton) onButton(rowIndex, *hit);
            }
            return true;
        }
        if (hit) {
            if (type == QEvent::MouseButtonPress) {
                pressed_ = std::pair{rowIndex, *hit};
                view_.viewport()->update(rect);
            }
            return true;
        }
        if (type == QEvent::MouseButtonPress && at.x() < g.addKey.left() && onTextClick) onTextClick(rowIndex);
        return false;
    }
    // A release outside every row ends a press on a button.
    bool releaseOutside() {
        const bool was = pressed_.has_value();
        pressed_.reset();
        if (was) view_.viewport()->update();
        return was;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid()) return false;
        const RowGeometry g = geometry(rows_.row(index.row()), option.rect);
        QString text;
        if (g.addKey.contains(event->pos())) text = viewText("Taste aufnehmen und diesem Befehl geben");
        else if (g.standard.contains(event->pos())) text = viewText("Tasten dieses Befehls auf die Vorlage zurücksetzen");
        text = zorvikHelpText(text);
        if (text.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(), text, view, g.addKey.contains(event->pos()) ? g.addKey : g.standard);
        return true;
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const KeymapEditorRow& row = rows_.row(index.row());
        auto* editor = new QWidget(parent);
        auto* line = new QHBoxLayout(editor);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(rowSpacing);
        for (const auto& key : row.keys) {
            auto* glyph = new QLabel(viewQ(key.glyph));
            glyph->setTextFormat(Qt::PlainText);
            glyph->setFont(view_.font());
            line->addWidget(glyph);
            if (key.candidates.empty()) continue;
            // Inside the list a label would paint in the list's text role; this one has its own colour.
            glyph->setForegroundRole(QPalette::WindowText);
            paneui::setLabelTextColour(*glyph, SystemLook::color(ThemeRole::warning));
            auto* choice = new QToolButton;
            choice->setText(viewText("Befehl wählen…"));
            choice->setToolButtonStyle(Qt::ToolButtonTextOnly);
            choice->setFocusPolicy(Qt::NoFocus);
            zorvikHelp(choice, viewText("Befehl für diese Taste aus der Datei wählen"));
            auto* menu = new QMenu(choice);
            bool first = true;
            for (const CommandID& candidate : key.candidates) {
                QAction* item = menu->addAction(paneui::literalTitle(viewQ(KeymapEditorRows::title(candidate, model_.registry()))));
                item->setCheckable(true);
                item->setChecked(first);
                first = false;
                QObject::connect(item, &QAction::triggered, choice, [this, candidate, chord = key.chord] {
                    if (onChoose) onChoose(candidate, chord);
                });
            }
            // Popped up rather than run: no loop of its own while it is open.
            QObject::connect(choice, &QToolButton::clicked, menu, [choice, menu] {
                menu->popup(choice->mapToGlobal(QPoint(0, choice->height())));
            });
            line->addWidget(choice);
        }
        line->addStretch(1);
        return editor;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        editor->setGeometry(geometry(rows_.row(index.row()), option.rect).keys);
    }

    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

private:
    QSize buttonSize(const QString& text) const {
        QStyleOptionButton opt;
        opt.initFrom(&view_);
        opt.text = text;
        const QFontMetrics metrics(view_.font());
        return view_.style()
            ->sizeFromContents(QStyle::CT_PushButton, &opt, metrics.size(Qt::TextShowMnemonic, text), &view_);
    }
    static int choiceButtonHeight(const QWidget* widget) {
        static QPointer<QToolButton> probe;
        if (!probe) {
            probe = new QToolButton(const_cast<QWidget*>(widget));
            probe->hide();
            probe->setText(viewText("Befehl wählen…"));
        }
        return probe->sizeHint().height();
    }
    void paintButton(QPainter* painter, const QRect& rect, const QString& text, bool enabled, bool pressed) const {
        QStyleOptionButton opt;
        opt.initFrom(&view_);
        opt.rect = rect;
        opt.text = text;
        opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        if (enabled) opt.state |= QStyle::State_Enabled;
        else {
            opt.state &= ~QStyle::State_Enabled;
            opt.palette.setCurrentColorGroup(QPalette::Disabled);
        }
        opt.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
        view_.style()->drawControl(QStyle::CE_PushButton, &opt, painter, &view_);
    }
    bool isPressed(int row, KeymapEditorView::RowButton which) const {
        return pressed_ && pressed_->first == row && pressed_->second == which;
    }

    const KeymapEditorModel& model_;
    const RowListModel& rows_;
    QListView& view_;
    std::optional<std::pair<int, KeymapEditorView::RowButton>> pressed_;
};

}  // namespace keymapeditor


// -- the list ----------------------------------------------------------------------------------

KeymapEditorList::KeymapEditorList(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setAlternatingRowColors(true);
    setFrameShape(QFrame::NoFrame);
}

void KeymapEditorList::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Space starts the capture as Return does, as on every other list that acts on its row.
    const bool space = key == Qt::Key_Space && event->modifiers() == Qt::NoModifier;
    if (key == Qt::Key_Return || space || key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        // A held key acts once: its repeats are taken here and go nowhere.
        if (!event->isAutoRepeat() && onListKey) onListKey(space ? Qt::Key_Return : key);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void KeymapEditorList::mousePressEvent(QMouseEvent* event) {
    if (onMouse && onMouse(*event)) return event->accept();
    QListView::mousePressEvent(event);
}

void KeymapEditorList::mouseReleaseEvent(QMouseEvent* event) {
    if (onMouse && onMouse(*event)) return event->accept();
    QListView::mouseReleaseEvent(event);
}

void KeymapEditorList::mouseDoubleClickEvent(QMouseEvent* event) {
    if (onMouse && onMouse(*event)) return event->accept();
    QListView::mouseDoubleClickEvent(event);
}

void KeymapEditorList::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    if (onFocusIn) onFocusIn();
}

void KeymapEditorList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Row heights follow the width (hints wrap).
    scheduleDelayedItemsLayout();
}

// -- the view ----------------------------------------------------------------------------------

KeymapEditorView::KeymapEditorView(std::shared_ptr<KeymapEditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setMinimumSize(640, 480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* head = new QWidget;
    auto* headStack = new QVBoxLayout(head);
    headStack->setContentsMargins(8, 8, 8, 8);
    headStack->setSpacing(8);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("zorv.keymapEditor.search"));
    search_->setPlaceholderText(keymapeditor::viewText("Suchen"));
    search_->setAccessibleName(keymapeditor::viewText("Suchen"));
    zorvikHelp(search_, keymapeditor::viewText("Nach Befehl oder Taste suchen"));
    headStack->addWidget(search_);
    bannerStack_ = new QVBoxLayout;
    bannerStack_->setContentsMargins(0, 0, 0, 0);
    bannerStack_->setSpacing(8);
    headStack->addLayout(bannerStack_);
    column->addWidget(head);
    column->addWidget(keymapeditor::viewDivider());

    list_ = new KeymapEditorList;
    list_->setObjectName(QStringLiteral("zorv.keymapEditor.list"));
    list_->setAccessibleDescription(
        keymapeditor::viewText("Eingabe oder Leertaste: Taste hinzufügen; Rücktaste: Tasten des Befehls zurücksetzen"));
    rows_ = new keymapeditor::RowListModel(list_);
    list_->setModel(rows_);
    delegate_ = new keymapeditor::RowDelegate(*model_, *rows_, *list_);
    list_->setItemDelegate(delegate_);
    column->addWidget(list_, 1);
    column->addWidget(keymapeditor::viewDivider());

    auto* foot = new QWidget;
    auto* footStack = new QVBoxLayout(foot);
    footStack->setContentsMargins(8, 8, 8, 8);
    footStack->setSpacing(8);
    captureLine_ = new QWidget;
    captureLine_->setObjectName(QStringLiteral("zorv.keymapEditor.capture"));
    auto* captureStack = new QVBoxLayout(captureLine_);
    captureStack->setContentsMargins(0, 0, 0, 0);
    captureStack->setSpacing(0);
    auto* promptLine = new QHBoxLayout;
    promptLine->setSpacing(8);
    prompt_ = new QLabel;
    prompt_->setTextFormat(Qt::PlainText);
    field_ = new KeyCaptureField(prompt_);
    field_->setGeometry(0, 0, 1, 1);
    field_->setAttribute(Qt::WA_TransparentForMouseEvents);
    zorvikHelp(field_, keymapeditor::viewText("Die nächste Taste wird aufgenommen; Esc bricht ab"));
    cancelCapture_ = new QPushButton(keymapeditor::viewText("Abbrechen"));
    cancelCapture_->setAutoDefault(false);
    promptLine->addWidget(prompt_);
    promptLine->addStretch(1);
    promptLine->addWidget(cancelCapture_);
    captureStack->addLayout(promptLine);
    note_ = keymapeditor::viewLabel(Fonts::captionFont());
    note_->setText(keymapeditor::viewText("Alt+Tab, Strg+Alt+F1 bis F12 und Super-Kürzel nimmt der Desktop, bevor Zorvik sie sieht."));
    captureStack->addWidget(note_);
    captureLine_->hide();
    footStack->addWidget(captureLine_);
    message_ = keymapeditor::viewLabel(Fonts::calloutFont());
    message_->hide();
    footStack->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    reset_ = new QPushButton(keymapeditor::viewText("Auf Vorlage zurücksetzen"));
    zorvikHelp(reset_, keymapeditor::viewText("Eigene Belegung in den Papierkorb legen und die Vorlage verwenden"));
    // The row's "Taste hinzufügen…" as a button the keyboard reaches with Tab.
    addKey_ = new QPushButton(keymapeditor::viewText("Taste hinzufügen…"));
    addKey_->setObjectName(QStringLiteral("zorv.keymapEditor.addKey"));
    zorvikHelp(addKey_, keymapeditor::viewText("Eine Taste für den gewählten Befehl aufnehmen (in der Liste: Eingabe "
                                               "oder Leertaste); Esc bricht ab"));
    save_ = new QPushButton(keymapeditor::viewText("Sichern"));
    zorvikHelp(save_, keymapeditor::viewText("Belegung in die Keymap-Datei schreiben und sofort anwenden (Strg+S)"));
    for (QPushButton* button : {reset_, addKey_, save_}) button->setAutoDefault(false);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    buttons->addWidget(addKey_);
    buttons->addWidget(save_);
    footStack->addLayout(buttons);
    column->addWidget(foot);

    connect(search_, &QLineEdit::textChanged, this, &KeymapEditorView::searchEdited);
    connect(search_, &QLineEdit::returnPressed, this, [this] { model_->submitSearch(); });
    list_->onListKey = [this](int key) {
        return model_->handleListKey(key == Qt::Key_Return ? KeymapEditorListKey::capture : KeymapEditorListKey::reset);
    };
    list_->onFocusIn = [this] { listGainedFocus(); };
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (syncingSelection_) return;
        const QModelIndexList chosen = list_->selectionModel()->selectedIndexes();
        if (chosen.isEmpty()) return model_->select(std::nullopt);
        model_->select(rows_->row(chosen.front().row()).id);
    });
    delegate_->onButton = [this](int row, RowButton which) {
        const CommandID id = rows_->row(row).id;
        if (which == RowButton::standard) return model_->resetCommand(id, true);
        model_->setCaptureTarget(id);
        if (model_->captureFromList()) model_->setCaptureFromList(false);
    };
    list_->onMouse = [this](QMouseEvent& event) {
        const QModelIndex index = list_->indexAt(event.position().toPoint());
        if (!index.isValid()) return event.type() == QEvent::MouseButtonRelease && delegate_->releaseOutside();
        return delegate_->mouse(event, index.row(), list_->visualRect(index));
    };
    delegate_->onTextClick = [this](int row) { model_->clickRow(rows_->row(row).id, list_->hasFocus()); };
    delegate_->onChoose = [this](const CommandID& id, const KeyChord& chord) { model_->chooseCandidate(id, chord); };
    connect(cancelCapture_, &QPushButton::clicked, this, [this] { model_->endCapture(); });
    connect(reset_, &QPushButton::clicked, this, [this] { model_->resetToPreset(); });
    connect(addKey_, &QPushButton::clicked, this, [this] { model_->handleListKey(KeymapEditorListKey::capture); });
    connect(save_, &QPushButton::clicked, this, [this] { model_->save(); });
    field_->onChord = [this](const KeyChord& chord) { model_->captured(chord); };
    field_->onEnd = [this](KeyCaptureEnd end) { model_->captureEnded(end); };

    seenFocusRequest_ = model_->listFocusRequest();
    watch_ = model_->changes().subscribe([this](KeymapEditorModel::Field) { refresh(); });
    refresh();
    applyColours();
}

KeymapEditorView::~KeymapEditorView() {
    watch_.cancel();
    field_->onEnd = nullptr;
    field_->onChord = nullptr;
}

void KeymapEditorView::refresh() {
    refreshBanner();
    refreshRows();
    refreshSelection();
    refreshCapture();
    refreshFoot();
    if (model_->listFocusRequest() != seenFocusRequest_) {
        seenFocusRequest_ = model_->listFocusRequest();
        focusRequested();
    }
}

void KeymapEditorView::refreshBanner() {
    std::vector<std::string> lines = model_->bannerLines();
    if (lines == bannerLines_) return;
    bannerLines_ = std::move(lines);
    for (QLabel* label : banner_) delete label;
    banner_.clear();
    for (const std::string& line : bannerLines_) {
        QLabel* label = keymapeditor::viewLabel(Fonts::calloutFont());
        label->setText(keymapeditor::viewQ(line));
        paneui::setLabelTextColour(*label, SystemLook::color(ThemeRole::marked));
        bannerStack_->addWidget(label);
        banner_.push_back(label);
    }
}

void KeymapEditorView::refreshRows() {
    const std::vector<KeymapEditorRow>& rows = model_->rows();
    if (rows == rows_->rows()) return;
    const int scroll = list_->verticalScrollBar()->value();
    const bool sameItems =
        std::ranges::equal(rows, rows_->rows(), {}, &KeymapEditorRow::id, &KeymapEditorRow::id);
    syncingSelection_ = true;
    for (int i = 0; i < rows_->rowCount(); ++i)
        if (keymapeditor::RowDelegate::hasChoices(rows_->row(i))) list_->closePersistentEditor(rows_->index(i));
    rows_->setRows(rows);
    for (int i = 0; i < rows_->rowCount(); ++i)
        if (keymapeditor::RowDelegate::hasChoices(rows_->row(i))) list_->openPersistentEditor(rows_->index(i));
    syncingSelection_ = false;
    if (sameItems) list_->verticalScrollBar()->setValue(scroll);
}

void KeymapEditorView::refreshSelection() {
    const auto& selection = model_->selection();
    const int row = selection ? rows_->indexOf(*selection) : -1;
    const QModelIndexList current = list_->selectionModel()->selectedIndexes();
    const int shown = current.isEmpty() ? -1 : current.front().row();
    if (row == shown) return;
    syncingSelection_ = true;
    if (row < 0) {
        list_->selectionModel()->clearSelection();
    } else {
        list_->selectionModel()->setCurrentIndex(rows_->index(row), QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(rows_->index(row));
    }
    syncingSelection_ = false;
}

void KeymapEditorView::refreshCapture() {
    const auto& target = model_->captureTarget();
    if (!target) {
        field_->setWantsCapture(false);
        if (captureLine_->isVisibleTo(this)) {
            // The keyboard goes back where the capture was started: the list.
            if (field_->hasFocus()) list_->setFocus(Qt::OtherFocusReason);
            captureLine_->hide();
        }
        return;
    }
    prompt_->setText(keymapeditor::viewText("Taste für „%@“ drücken – Esc bricht ab", {KeymapEditorRows::title(*target, model_->registry())}));
    captureLine_->show();
    if (!field_->isCapturing()) field_->setWantsCapture(true);
}

void KeymapEditorView::refreshFoot() {
    const auto& message = model_->message();
    if (message) {
        message_->setText(keymapeditor::viewQ(message->text));
        paneui::setLabelTextColour(*message_, SystemLook::color(message->tone == KeymapEditorMessage::Tone::error
                                                                    ? ThemeRole::marked
                                                                    : ThemeRole::hidden));
    }
    message_->setVisible(message.has_value());
    reset_->setEnabled(model_->canResetToPreset());
    addKey_->setEnabled(model_->selection().has_value());
    save_->setEnabled(model_->canSave());
}

void KeymapEditorView::applyColours() {
    for (QLabel* label : banner_) paneui::setLabelTextColour(*label, SystemLook::color(ThemeRole::marked));
    paneui::setLabelTextColour(*note_, SystemLook::color(ThemeRole::hidden));
    refreshFoot();
    // The choice buttons' glyphs take the warning colour of the new look.
    for (int i = 0; i < rows_->rowCount(); ++i) {
        if (!keymapeditor::RowDelegate::hasChoices(rows_->row(i))) continue;
        list_->closePersistentEditor(rows_->index(i));
        list_->openPersistentEditor(rows_->index(i));
    }
    list_->viewport()->update();
}

void KeymapEditorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColours();
}

void KeymapEditorView::focusRequested() {
    if (model_->captureTarget()) return;
    if (!list_->hasFocus()) {
        list_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Already there: the list takes the focus anew on the next turn, unless a capture began.
    QTimer::singleShot(0, list_, [this] {
        if (!model_->captureTarget()) listGainedFocus();
    });
}

void KeymapEditorView::listGainedFocus() {
    if (!model_->listEngaged()) model_->setListEngaged(true);
    model_->reconcileSelection(true);
}

void KeymapEditorView::searchEdited(const QString& text) {
    const std::string query = text.toStdString();
    if (query == model_->query()) return;
    model_->endCapture();
    model_->setQuery(query);
    model_->reconcileSelection(true);
}

QRect KeymapEditorView::rowButtonRect(int row, RowButton which) const {
    const QRect rect = list_->visualRect(rows_->index(row));
    const keymapeditor::RowGeometry g = delegate_->geometry(rows_->row(row), rect);
    return which == RowButton::addKey ? g.addKey : g.standard;
}

}  // namespace zorvik::appshell
