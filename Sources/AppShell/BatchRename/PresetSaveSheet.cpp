#include "AppShell/BatchRename/PresetSaveSheet.h"

#include "AppShell/BatchRename/BatchRenameHeadRules.h"
#include "AppShell/Sheets/SheetParts.h"
#include "AppShell/Theme/SheetChrome.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/BatchRename/BatchRenameStore.h"
#include "Commands/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik::appshell {

namespace {
namespace savesheetparts {

QString text(const char* german) {
    return QString::fromStdString(commands::localized(commands::LocalizationValue(german)));
}

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace savesheetparts
}  // namespace

PresetSaveSheet::PresetSaveSheet(std::function<void(const std::string&)> save, QWidget* parent)
    : QDialog(parent), save_(std::move(save)) {
    using namespace savesheetparts;
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(false);
    setWindowTitle(text("Speichern unter…"));

    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addWidget(sheetLabel(text("Speichern unter…"), TextStyle::headline));
    name_ = new QLineEdit;
    zorvikHelp(name_, text("Name, unter dem das Muster gesichert wird"));
    column->addWidget(name_);
    note_ = sheetLabel(text("Dieser Name ist reserviert."), TextStyle::caption, paneui::ThemeRole::marked);
    column->addWidget(note_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(text("Abbrechen"));
    zorvikHelp(cancel_, text("Sichern abbrechen"));
    ok_ = new QPushButton(QStringLiteral("OK"));
    zorvikHelp(ok_, text("Muster unter diesem Namen sichern"));
    cancel_->setAutoDefault(false);
    ok_->setAutoDefault(false);
    ok_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    SheetChrome::apply(*this, *column, false);

    connect(name_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, [this] { savePreset(); });
    refresh();
    adjustSize();
}

void PresetSaveSheet::savePreset() {
    const std::string typed = savesheetparts::utf8(name_->text());
    if (!BatchRenameHeadRules::canSavePreset(typed)) return;
    if (save_) save_(BatchRenameHeadRules::trimmedPresetName(typed));
    accept();
}

void PresetSaveSheet::refresh() {
    const std::string typed = savesheetparts::utf8(name_->text());
    ok_->setEnabled(BatchRenameHeadRules::canSavePreset(typed));
    note_->setVisible(commands::BatchRenameStore::isReservedPresetName(BatchRenameHeadRules::trimmedPresetName(typed)));
}

}  // namespace zorvik::appshell
