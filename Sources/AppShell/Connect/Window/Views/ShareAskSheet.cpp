#include "AppShell/Connect/Window/Views/ShareAskSheet.h"

#include "AppShell/Connect/Window/ConnectionWindowModel.h"
#include "AppShell/Connect/Window/Views/ConnectionForm.h"
#include "AppShell/Theme/SheetChrome.h"
#include "PaneUI/Themes/SymbolImages.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorvik::appshell {

namespace shareasksheet {

QString askText(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace shareasksheet

using shareasksheet::askText;

ShareAskSheet::ShareAskSheet(ConnectionWindowModel& model, QWidget* parent) : SheetDialog(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->addWidget(sheetLabel(QStringLiteral("Freigabe wählen"), TextStyle::headline));
    profile_ = sheetLabel(QString(), TextStyle::body);
    column->addWidget(profile_);

    auto* shareRow = new QHBoxLayout;
    shareRow->setSpacing(2);
    share_ = new QLineEdit(this);
    share_->setPlaceholderText(QStringLiteral("Freigabe"));
    share_->setAccessibleName(QStringLiteral("Freigabe"));
    connect(share_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (auto ask = model_.shareAsk()) {
            ask->share = text.toStdString();
            model_.setShareAsk(std::move(ask));
        }
    });
    connect(share_, &QLineEdit::returnPressed, this, [this] { model_.confirmShareAsk(); });
    shareRow->addWidget(share_, 1);
    chooser_ = new QToolButton(this);
    chooser_->setAutoRaise(true);
    chooser_->setIcon(paneui::SymbolImages::icon("chevron.down"));
    chooser_->setPopupMode(QToolButton::InstantPopup);
    chooser_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    chooser_->setMenu(new QMenu(chooser_));
    shareRow->addWidget(chooser_);
    column->addLayout(shareRow);

    folder_ = new QLineEdit(this);
    folder_->setPlaceholderText(QStringLiteral("Fotos/2026"));
    folder_->setAccessibleName(QStringLiteral("Ordner"));
    connect(folder_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (auto ask = model_.shareAsk()) {
            ask->folder = text.toStdString();
            model_.setShareAsk(std::move(ask));
        }
    });
    column->addWidget(folder_);

    showShares_ = new QPushButton(QStringLiteral("Freigaben anzeigen…"), this);
    connect(showShares_, &QPushButton::clicked, this, [this] { model_.listShares(); });
    auto* showRow = new QHBoxLayout;
    showRow->addWidget(showShares_);
    showRow->addStretch(1);
    column->addLayout(showRow);
    hint_ = sheetLabel(QStringLiteral("Vor der ersten Anmeldung gibt es keine Liste der Freigaben; tippen Sie den Namen."),
                       TextStyle::caption, paneui::ThemeRole::hidden, true, this);
    column->addWidget(hint_);
    savesAsPlace_ = new QCheckBox(QStringLiteral("Als Ort sichern"), this);
    connect(savesAsPlace_, &QCheckBox::clicked, this, [this](bool on) {
        if (auto ask = model_.shareAsk()) {
            ask->savesAsPlace = on;
            model_.setShareAsk(std::move(ask));
        }
    });
    column->addWidget(savesAsPlace_);
    message_ = sheetLabel(QString(), TextStyle::body, paneui::ThemeRole::warning, true, this);
    column->addWidget(message_);

    cancel_ = new SheetButton(QStringLiteral("Abbrechen"), QString(), false, this);
    confirm_ = new SheetButton(QStringLiteral("Verbinden"), keyHint(SheetKey::defaultAction), false, this);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
    connect(confirm_, &QPushButton::clicked, this, [this] { model_.confirmShareAsk(); });
    column->addLayout(buttonRow({}, {cancel_, confirm_}));
    SheetChrome::apply(*this, *column, false);
    setCancelAction([this] { cancel(); });
    setDefaultButton(confirm_);
    refresh();
}

void ShareAskSheet::cancel() { model_.cancelShareAsk(); }

void ShareAskSheet::refresh() {
    const auto& ask = model_.shareAsk();
    for (QWidget* w : std::initializer_list<QWidget*>{profile_, share_, folder_, showShares_}) w->setVisible(ask.has_value());
    if (ask) {
        profile_->setText(askText(ConnectionWindowModel::displayName(ask->profile)));
        if (share_->text() != askText(ask->share)) share_->setText(askText(ask->share));
        if (folder_->text() != askText(ask->folder)) folder_->setText(askText(ask->folder));
        savesAsPlace_->setChecked(ask->savesAsPlace);
    }
    savesAsPlace_->setVisible(ask && ask->canSaveAsPlace);
    hint_->setVisible(ask && !model_.shareListOffered());
    showShares_->setEnabled(model_.shareListOffered() && !model_.isListingShares());
    if (model_.shareChoices() != chooserNames_) {
        chooserNames_ = model_.shareChoices();
        chooser_->menu()->clear();
        for (const auto& name : chooserNames_) {
            chooser_->menu()->addAction(literalTitle(name), this, [this, name] { model_.chooseShare(name, std::nullopt); });
        }
    }
    chooser_->setVisible(ask && !chooserNames_.empty());
    message_->setVisible(model_.message().has_value());
    message_->setText(model_.message() ? askText(*model_.message()) : QString());
    adjustSize();
}

}  // namespace zorvik::appshell
