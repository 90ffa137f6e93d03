#include "AppShell/Sheets/CompareStartSheetView.h"

#include "AppShell/Sheets/CompareStartSheetModel.h"
#include "AppShell/Theme/SheetChrome.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zorvik::appshell {

namespace {

QLabel* pathLabel(const std::string& text, QWidget* parent) {
    const QString full = QString::fromStdString(text);
    auto* label = sheetLabel(full, TextStyle::body, std::nullopt, false, parent);
    label->setText(label->fontMetrics().elidedText(full, Qt::ElideMiddle, CompareStartSheetView::pathWidth));
    label->setAccessibleName(full);
    return label;
}

QCheckBox* checkBox(const char* title, const char* identifier, bool on, QWidget* parent) {
    auto* box = new QCheckBox(paneui::paneUIString(title), parent);
    box->setObjectName(QString::fromLatin1(identifier));
    box->setChecked(on);
    return box;
}

QLabel* hint(const std::string& text, QWidget* parent) {
    auto* label = sheetLabel(QString::fromStdString(text), TextStyle::caption, paneui::ThemeRole::hidden, true, parent);
    label->setMaximumWidth(CompareStartSheetView::pathWidth);
    return label;
}

}  // namespace

CompareStartSheetView::CompareStartSheetView(std::shared_ptr<CompareStartSheetModel> model, QWidget* parent)
    : SheetDialog(parent), model_(std::move(model)) {
    using Direction = CompareStartSheetModel::Direction;
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    setAccessibleName(paneui::paneUIString("Ordner vergleichen"));
    column->addWidget(sheetLabel(paneui::paneUIString("Ordner vergleichen"), TextStyle::headline, std::nullopt, false, this));

    auto* paths = new QGridLayout;
    paths->setHorizontalSpacing(8);
    paths->setVerticalSpacing(4);
    left_ = pathLabel(model_->leftText, this);
    right_ = pathLabel(model_->rightText, this);
    paths->addWidget(sheetLabel(paneui::paneUIString("Links"), TextStyle::body, paneui::ThemeRole::hidden, false, this), 0, 0,
                     Qt::AlignLeft | Qt::AlignBaseline);
    paths->addWidget(left_, 0, 1, Qt::AlignLeft | Qt::AlignBaseline);
    paths->addWidget(sheetLabel(paneui::paneUIString("Rechts"), TextStyle::body, paneui::ThemeRole::hidden, false, this), 1, 0,
                     Qt::AlignLeft | Qt::AlignBaseline);
    paths->addWidget(right_, 1, 1, Qt::AlignLeft | Qt::AlignBaseline);
    paths->setColumnStretch(1, 1);
    column->addLayout(paths);

    recursive_ = checkBox("Unterordner", "zorv.compare.start.recursive", model_->recursive(), this);
    column->addWidget(recursive_);
    auto* depthRow = new QHBoxLayout;
    depthRow->addWidget(sheetLabel(paneui::paneUIString("Tiefe"), TextStyle::body, std::nullopt, false, this));
    depth_ = new QLineEdit(QString::fromStdString(model_->depthText()), this);
    depth_->setObjectName(QStringLiteral("zorv.compare.start.depth"));
    depth_->setPlaceholderText(paneui::paneUIString("unbegrenzt"));
    depth_->setFixedWidth(100);
    depth_->setAccessibleName(paneui::paneUIString("Tiefe"));
    depthRow->addWidget(depth_);
    depthRow->addStretch(1);
    column->addLayout(depthRow);
    hidden_ = checkBox("Versteckte Dateien", "zorv.compare.start.hidden", model_->includeHidden(), this);
    column->addWidget(hidden_);
    content_ = checkBox("Inhalt prüfen", "zorv.compare.start.content", model_->checkContent(), this);
    column->addWidget(content_);
    serverHint_ = hint(CompareStartSheetModel::serverHint(), this);
    column->addWidget(serverHint_);
    archiveHint_ = hint(CompareStartSheetModel::archiveHint(), this);
    archiveHint_->setObjectName(QStringLiteral("zorv.compare.start.archiveHint"));
    column->addWidget(archiveHint_);

    auto* directionRow = new QHBoxLayout;
    directionRow->addWidget(sheetLabel(paneui::paneUIString("Richtung"), TextStyle::body, std::nullopt, false, this));
    direction_ = new QComboBox(this);
    direction_->setObjectName(QStringLiteral("zorv.compare.start.direction"));
    direction_->addItem(paneui::paneUIString("Beide Richtungen"), int(Direction::both));
    direction_->addItem(paneui::paneUIString("Nur von links nach rechts"), int(Direction::leftToRight));
    direction_->addItem(paneui::paneUIString("Nur von rechts nach links"), int(Direction::rightToLeft));
    direction_->setCurrentIndex(direction_->findData(int(model_->direction())));
    direction_->setAccessibleName(paneui::paneUIString("Richtung"));
    directionRow->addWidget(direction_);
    directionRow->addStretch(1);
    column->addLayout(directionRow);

    // A comparison only reads: Return starts it.
    cancel_ = new SheetButton(paneui::paneUIString("Abbrechen"), keyHint(SheetKey::none), false, this);
    cancel_->setObjectName(QStringLiteral("zorv.compare.start.cancel"));
    run_ = new SheetButton(paneui::paneUIString("Vergleichen"), keyHint(SheetKey::defaultAction), false, this);
    run_->setObjectName(QStringLiteral("zorv.compare.start.run"));
    column->addLayout(buttonRow({}, {cancel_, run_}));
    SheetChrome::apply(*this, *column, false);

    CompareStartSheetModel* m = model_.get();
    QObject::connect(recursive_, &QCheckBox::toggled, this, [m](bool on) { m->setRecursive(on); });
    QObject::connect(depth_, &QLineEdit::textEdited, this, [m](const QString& text) { m->setDepthText(text.toStdString()); });
    QObject::connect(hidden_, &QCheckBox::toggled, this, [m](bool on) { m->setIncludeHidden(on); });
    QObject::connect(content_, &QCheckBox::toggled, this, [m](bool on) { m->setCheckContent(on); });
    QObject::connect(direction_, &QComboBox::currentIndexChanged, this, [this, m](int index) {
        if (index >= 0) m->setDirection(static_cast<Direction>(direction_->itemData(index).toInt()));
    });
    QObject::connect(cancel_, &QPushButton::clicked, this, [m] { m->cancel(); });
    QObject::connect(run_, &QPushButton::clicked, this, [m] { m->confirm(); });
    subscription_ = model_->observe([this] { refresh(); });
    setCancelAction([m] { m->cancel(); });
    setProceedButton(run_);
    setDefaultButton(run_);
    refresh();
    adjustSize();
}

void CompareStartSheetView::refresh() {
    depth_->setEnabled(model_->depthEnabled());
    serverHint_->setVisible(model_->showsServerHint());
    archiveHint_->setVisible(model_->showsArchiveHint());
    run_->setEnabled(model_->isValid());
    if (isVisible()) adjustSize();
}

}  // namespace zorvik::appshell
