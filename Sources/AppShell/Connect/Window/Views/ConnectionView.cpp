#include "AppShell/Connect/Window/Views/ConnectionView.h"

#include "AppShell/Connect/Window/Views/ConnectionForm.h"
#include "AppShell/Connect/Window/Views/ServerListModel.h"
#include "AppShell/Connect/Window/Views/ShareAskSheet.h"
#include "AppShell/Sheets/ConfirmSheetView.h"
#include "AppShell/Sheets/SheetParts.h"
#include "AppShell/Theme/SheetChrome.h"
#include "PaneUI/Themes/SystemLook.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeView>
#include <QVBoxLayout>

namespace zorvik::appshell {

namespace connectionview {

using Model = ConnectionWindowModel;
using Row = Model::Row;
using Property = Model::Property;

QString viewText(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QPushButton* rowButton(const char* title, const char* identifier, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(title), parent);
    button->setAutoDefault(false);
    setIdentifier(*button, QString::fromUtf8(identifier));
    return button;
}

// The unsaved-changes question: the model's title and "Abbrechen", "Verwerfen", "Sichern".
SheetDialog* unsavedSheet(Model& model, QWidget* parent) {
    auto* sheet = new SheetDialog(parent);
    auto* column = new QVBoxLayout(sheet);
    column->addWidget(sheetLabel(viewText(model.unsavedTitle()), TextStyle::headline, std::nullopt, true, sheet));
    auto* cancel = new SheetButton(QStringLiteral("Abbrechen"), QString(), false, sheet);
    auto* discard = new SheetButton(QStringLiteral("Verwerfen"), QString(), false, sheet);
    auto* save = new SheetButton(QStringLiteral("Sichern"), keyHint(SheetKey::defaultAction), false, sheet);
    column->addLayout(buttonRow({}, {cancel, discard, save}));
    SheetChrome::apply(*sheet, *column, false);
    QObject::connect(cancel, &QPushButton::clicked, sheet, [&model] { model.answerUnsaved(Model::UnsavedChoice::cancel); });
    QObject::connect(discard, &QPushButton::clicked, sheet, [&model] { model.answerUnsaved(Model::UnsavedChoice::discard); });
    QObject::connect(save, &QPushButton::clicked, sheet, [&model] { model.answerUnsaved(Model::UnsavedChoice::save); });
    sheet->setCancelAction([&model] { model.answerUnsaved(Model::UnsavedChoice::cancel); });
    sheet->setDefaultButton(save);
    sheet->adjustSize();
    return sheet;
}

void closeSheet(SheetDialog*& sheet) {
    if (!sheet) return;
    sheet->hide();
    sheet->deleteLater();
    sheet = nullptr;
}

}  // namespace connectionview

using namespace connectionview;

ConnectionView::ConnectionView(ConnectionWindowModel& model, bool formScrolls, QWidget* parent)
    : QWidget(parent), model_(model) {
    setMinimumSize(800, 300);
    auto* column = new QVBoxLayout(this);
    column->addWidget(sheetLabel(QStringLiteral("Adresse"), TextStyle::headline));

    address_ = new QLineEdit(this);
    address_->setPlaceholderText(QStringLiteral(
        "sftp://benutzer@rechner:22/pfad, smb://benutzer@rechner/freigabe oder Kürzel aus ~/.ssh/config"));
    setIdentifier(*address_, QStringLiteral("zorv.connect.address"));
    connect(address_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setAddress(text.toStdString()); });
    column->addWidget(address_);

    auto* middle = new QHBoxLayout;
    list_ = new QTreeView(this);
    setIdentifier(*list_, QStringLiteral("zorv.connect.list"));
    listModel_ = new ServerListModel(model_, list_);
    list_->setModel(listModel_);
    list_->setItemDelegate(new ServerRowDelegate(list_));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMinimumWidth(267);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setTextElideMode(Qt::ElideMiddle);
    connect(list_, &QWidget::customContextMenuRequested, this, &ConnectionView::listContextMenu);
    connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const auto& items = listModel_->items();
        if (index.row() < static_cast<int>(items.size()) &&
            items[static_cast<std::size_t>(index.row())].kind == ServerListModel::ItemKind::searchButton) {
            model_.startNetworkSearch();
        }
    });
    middle->addWidget(list_, 1);

    form_ = new ConnectionForm(model_, this);
    if (formScrolls) {
        formScroll_ = new QScrollArea(this);
        formScroll_->setWidgetResizable(true);
        formScroll_->setFrameShape(QFrame::NoFrame);
        formScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        formScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        formScroll_->setWidget(form_);
        middle->addWidget(formScroll_, 2);
    } else {
        middle->addWidget(form_, 2);
    }
    column->addLayout(middle, 1);

    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    setIdentifier(*message_, QStringLiteral("zorv.connect.message"));
    setLabelRole(*message_, paneui::ThemeRole::warning);
    column->addWidget(message_);

    buttons_ = new QWidget(this);
    auto* buttonLine = new QHBoxLayout(buttons_);
    buttonLine->setContentsMargins(0, 0, 0, 0);
    new_ = rowButton("Neu", "zorv.connect.new", buttons_);
    save_ = rowButton("Sichern", "zorv.connect.save", buttons_);
    auto* remove = rowButton("Löschen…", "zorv.connect.delete", buttons_);
    connectInNewTab_ = rowButton("In neuem Tab verbinden", "zorv.connect.connectInNewTab", buttons_);
    connect_ = rowButton("Verbinden", "zorv.connect.connect", buttons_);
    connect_->setDefault(true);
    connect(new_, &QPushButton::clicked, this, [this] { model_.newProfile(); });
    connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });
    connect(remove, &QPushButton::clicked, this, [this] { model_.requestDelete(); });
    connect(connectInNewTab_, &QPushButton::clicked, this, [this] { model_.connect(true); });
    connect(connect_, &QPushButton::clicked, this, [this] { model_.connect(false); });
    for (auto* b : {new_, save_, remove}) buttonLine->addWidget(b);
    buttonLine->addStretch(1);
    buttonLine->addWidget(connectInNewTab_);
    buttonLine->addWidget(connect_);
    column->addWidget(buttons_);

    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { listCurrentChanged(); });
    address_->installEventFilter(this);
    list_->installEventFilter(this);
    focusHook_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
    subscription_ = model_.observe([this](Property property) { changed(property); });

    address_->setText(viewText(model_.address()));
    syncListSelection();
    syncMessage();
    syncEnablement();
}

ConnectionView::~ConnectionView() {
    disconnect(focusHook_);
    subscription_ = {};
}

QMenu* ConnectionView::contextMenu() const { return static_cast<QMenu*>(contextMenu_.data()); }

SheetDialog* ConnectionView::openSheet() const {
    if (shareSheet_) return shareSheet_;
    return questionSheet_;
}

void ConnectionView::changed(Property property) {
    switch (property) {
        case Property::address:
            if (address_->text() != viewText(model_.address())) address_->setText(viewText(model_.address()));
            listModel_->rebuild();
            syncListSelection();
            break;
        case Property::savedServers:
        case Property::sshHosts:
        case Property::hostListTruncated:
        case Property::browsed:
        case Property::isBrowsing:
        case Property::browseIssue:
        case Property::networkSectionOpen:
            listModel_->rebuild();
            syncListSelection();
            break;
        case Property::selection:
            syncListSelection();
            form_->refresh();
            break;
        case Property::message:
            syncMessage();
            if (shareSheet_) shareSheet_->refresh();
            break;
        case Property::profileActionRunning:
            syncEnablement();
            break;
        case Property::question:
        case Property::shareAsk:
            syncSheets();
            break;
        case Property::shareChoices:
        case Property::shareListOffered:
        case Property::isListingShares:
            if (shareSheet_) shareSheet_->refresh();
            form_->refresh();
            break;
        case Property::focusRequest:
            apply(model_.focusRequest());
            break;
        case Property::focusedArea:
            break;
        default:
            form_->refresh();
            break;
    }
}

void ConnectionView::syncMessage() {
    const auto& message = model_.message();
    message_->setVisible(message.has_value());
    message_->setText(message ? viewText(*message) : QString());
}

void ConnectionView::syncEnablement() {
    const bool running = model_.profileActionRunning();
    list_->setEnabled(!running);
    (formScroll_ ? static_cast<QWidget*>(formScroll_) : form_)->setEnabled(!running);
    buttons_->setEnabled(!running);
}

void ConnectionView::syncListSelection() {
    syncingSelection_ = true;
    const auto& selection = model_.selection();
    std::optional<int> position = selection ? listModel_->indexOf(*selection) : std::nullopt;
    if (position) {
        const QModelIndex index = listModel_->index(*position, 0);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
    } else {
        list_->selectionModel()->clear();
    }
    syncingSelection_ = false;
}

void ConnectionView::listCurrentChanged() {
    if (syncingSelection_) return;
    const QModelIndex current = list_->selectionModel()->currentIndex();
    std::optional<Row> row;
    if (current.isValid() && current.row() < static_cast<int>(listModel_->items().size())) {
        row = listModel_->items()[static_cast<std::size_t>(current.row())].row;
    }
    model_.select(row);
    // The guard may keep the former row: the list shows what the model holds. The search
    // button holds no row and stays current.
    if (row || !current.isValid()) syncListSelection();
}

void ConnectionView::listContextMenu(const QPoint& at) {
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid()) return;
    const auto& item = listModel_->items()[static_cast<std::size_t>(index.row())];
    if (item.section != ServerListModel::Section::recent) return;
    auto* menu = new QMenu(list_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (item.kind == ServerListModel::ItemKind::header) {
        menu->addAction(QStringLiteral("Liste leeren"), this, [this] { model_.clearRecents(); });
    } else if (const auto* recent = item.row ? item.row->as<Row::Recent>() : nullptr) {
        auto* action = menu->addAction(QStringLiteral("Gesichertes Passwort entfernen"), this,
                                       [this, address = recent->address] { model_.removeSavedPassword(address); });
        action->setObjectName(QStringLiteral("zorv.connect.removeRecentPassword"));
    }
    contextMenu_ = menu;
    menu->popup(list_->viewport()->mapToGlobal(at));
}

void ConnectionView::syncSheets() {
    const auto& question = model_.question();
    if (!question || (questionID_ && *questionID_ != question->id)) {
        closeSheet(questionSheet_);
        questionID_.reset();
    }
    if (question && !questionSheet_) {
        questionID_ = question->id;
        if (const auto* remove = std::get_if<Model::Question::Delete>(&question->kind)) {
            questionSheet_ = new ConfirmSheetView(remove->sheet, window());
        } else {
            questionSheet_ = unsavedSheet(model_, window());
        }
        questionSheet_->open();
    }
    const auto& ask = model_.shareAsk();
    if (!ask || (shareAskID_ && *shareAskID_ != ask->id)) {
        SheetDialog* sheet = shareSheet_;
        closeSheet(sheet);
        shareSheet_ = nullptr;
        shareAskID_.reset();
    }
    if (ask && !shareSheet_) {
        shareAskID_ = ask->id;
        shareSheet_ = new ShareAskSheet(model_, window());
        shareSheet_->open();
    } else if (shareSheet_) {
        shareSheet_->refresh();
    }
}

void ConnectionView::apply(const ConnectionWindowModel::FocusRequest& request) {
    using Area = ConnectionWindowModel::Area;
    QWidget* target = nullptr;
    std::optional<Focus> focus;
    switch (request.area) {
        case Area::address:
            target = address_;
            focus = Focus{Focus::Kind::address, std::nullopt};
            break;
        case Area::list:
            target = list_;
            focus = Focus{Focus::Kind::list, std::nullopt};
            break;
        case Area::form: {
            auto field = request.field.value_or(ConnectionWindowModel::Field::of(ConnectionWindowModel::Field::Kind::host));
            form_->refresh();
            target = form_->widgetFor(field);
            focus = Focus{Focus::Kind::field, field};
            break;
        }
    }
    if (target) {
        target->setFocus(Qt::OtherFocusReason);
        if (formScroll_ && form_->isAncestorOf(target)) formScroll_->ensureWidgetVisible(target);
    }
    // Mirror at once: a window that is not active reports no focus change.
    if (request.area == Area::address) {
        model_.setFocusedArea(Area::address);
    } else if (request.area == Area::list) {
        model_.setFocusedArea(Area::list);
    } else {
        model_.setFocusedArea(Area::form);
        const auto& field = *focus->field;
        if (field.kind == ConnectionWindowModel::Field::Kind::pathMap && field.row < model_.draft().pathMap.size()) {
            model_.setSelectedPathMapRow(model_.draft().pathMap[field.row].id);
        } else if (field.kind == ConnectionWindowModel::Field::Kind::place && field.row < model_.placeDrafts().size()) {
            model_.setSelectedPlaceID(model_.placeDrafts()[field.row].id);
        }
    }
}

std::optional<ConnectionView::Focus> ConnectionView::focusOf(const QWidget* widget) const {
    if (!widget) return std::nullopt;
    if (widget == address_) return Focus{Focus::Kind::address, std::nullopt};
    if (widget == list_ || widget == list_->viewport()) return Focus{Focus::Kind::list, std::nullopt};
    if (auto field = form_->fieldOf(widget)) return Focus{Focus::Kind::field, field};
    return std::nullopt;
}

void ConnectionView::focusMoved(QWidget* now) {
    if (!now || !isAncestorOf(now)) return;
    auto focus = focusOf(now);
    if (!focus) return;
    using Area = ConnectionWindowModel::Area;
    switch (focus->kind) {
        case Focus::Kind::address:
            model_.setFocusedArea(Area::address);
            return;
        case Focus::Kind::list:
            model_.setFocusedArea(Area::list);
            return;
        case Focus::Kind::field:
            break;
    }
    model_.setFocusedArea(Area::form);
    const auto& field = *focus->field;
    if (field.kind == ConnectionWindowModel::Field::Kind::pathMap && field.row < model_.draft().pathMap.size()) {
        model_.setSelectedPathMapRow(model_.draft().pathMap[field.row].id);
    } else if (field.kind == ConnectionWindowModel::Field::Kind::place && field.row < model_.placeDrafts().size()) {
        model_.setSelectedPlaceID(model_.placeDrafts()[field.row].id);
    }
}

void ConnectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    apply(model_.focusRequest());
}

bool ConnectionView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const auto modifiers = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == address_ && modifiers == Qt::NoModifier) {
        if (isReturn) {
            model_.setFocusedArea(ConnectionWindowModel::Area::address);
            model_.connect(false);
            return true;
        }
        if (key->key() == Qt::Key_Down) {
            list_->setFocus(Qt::TabFocusReason);
            focusMoved(list_);
            return true;
        }
    }
    if (watched == list_ && modifiers == Qt::NoModifier && list_->isEnabled()) {
        if (isReturn) {
            const QModelIndex current = list_->currentIndex();
            if (current.isValid() && listModel_->items()[static_cast<std::size_t>(current.row())].kind ==
                                         ServerListModel::ItemKind::searchButton) {
                model_.startNetworkSearch();
                return true;
            }
            model_.setFocusedArea(ConnectionWindowModel::Area::list);
            model_.connect(false);
            return true;
        }
        if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) {
            model_.requestDelete();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ConnectionView::handleWindowKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
    modifiers &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        model_.requestClose();
        return true;
    }
    if (modifiers == Qt::ControlModifier && key == Qt::Key_W) {
        model_.requestClose();
        return true;
    }
    if (!buttons_->isEnabled()) return false;
    if (modifiers == Qt::ControlModifier) {
        if (key == Qt::Key_N) {
            new_->click();
            return true;
        }
        if (key == Qt::Key_S) {
            save_->click();
            return true;
        }
        if (isReturn) {
            connectInNewTab_->click();
            return true;
        }
    }
    // Return anywhere else in the window is its default action.
    if (isReturn && modifiers == Qt::NoModifier && target != address_ && target != list_) {
        connect_->click();
        return true;
    }
    return false;
}

}  // namespace zorvik::appshell
