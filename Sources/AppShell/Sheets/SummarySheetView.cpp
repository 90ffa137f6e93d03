#include "AppShell/Sheets/SummarySheetView.h"

#include "AppShell/Sheets/ProtocolTableModel.h"
#include "AppShell/Sheets/SheetTitleRules.h"
#include "AppShell/Theme/SheetChrome.h"
#include "Commands/GermanFormat.h"
#include "Commands/Jobs/SummarySheetModel.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemLook.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

namespace zorvik::appshell {

using commands::SummarySheetModel;
using paneui::ThemeRole;
namespace SystemLook = paneui::ZorvikTheme::SystemLook;

namespace {

QStandardItem* item(const QString& text, TextStyle style = TextStyle::body, std::optional<ThemeRole> role = std::nullopt) {
    auto* entry = new QStandardItem(text);
    entry->setEditable(false);
    entry->setFont(sheetFont(style));
    if (role) entry->setForeground(SystemLook::color(*role));
    return entry;
}

// A group: its title and count, opened its sources beside their secondary texts.
QList<QStandardItem*> groupRow(const SummarySheetModel::Group& group) {
    QStandardItem* title = item(QString::fromStdString(group.title));
    QStandardItem* count = item(QString::fromStdString(commands::GermanFormat::number(static_cast<std::int64_t>(group.count))), TextStyle::body, ThemeRole::hidden);
    count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (std::size_t i = 0; i < group.sources.size(); ++i) {
        QStandardItem* secondary = i < group.secondary.size()
                                       ? item(QString::fromStdString(group.secondary[i]), TextStyle::caption, ThemeRole::hidden)
                                       : item(QString(), TextStyle::caption);
        title->appendRow({item(QString::fromStdString(group.sources[i]), TextStyle::caption), secondary});
    }
    return {title, count};
}

QStandardItemModel* summaryModel(const SummarySheetModel& model, QObject* parent) {
    auto* list = new QStandardItemModel(0, 2, parent);
    if (!model.operationWide.empty()) {
        QStandardItem* section = item(paneui::paneUIString("Für den ganzen Auftrag"), TextStyle::headline);
        const QIcon warning(paneui::SymbolImages::tinted("exclamationmark.triangle.fill", QSize(16, 16),
                                                         SystemLook::color(ThemeRole::warning)));
        for (const std::string& note : model.operationWide) {
            QStandardItem* row = item(QString::fromStdString(note));
            row->setIcon(warning);
            section->appendRow({row, item(QString())});
        }
        list->appendRow({section, item(QString())});
    }
    for (const SummarySheetModel::Group& group : model.loud) list->appendRow(groupRow(group));
    if (!model.quiet.empty()) {
        QStandardItem* quiet = item(paneui::paneUIString(commands::LocalizationValue(
            "Still übersprungen: %lld", {std::to_string(model.quietTotal)})));
        for (const SummarySheetModel::Group& group : model.quiet) quiet->appendRow(groupRow(group));
        list->appendRow({quiet, item(QString())});
    }
    return list;
}

}  // namespace

SummarySheetView::SummarySheetView(std::shared_ptr<const SummarySheetModel> model, SummarySheetActions actions,
                                   QWidget* parent)
    : SheetDialog(parent), model_(std::move(model)), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 16, 16, 16);
    headerColumn->setSpacing(4);
    const bool operationWide = !model_->operationWide.empty();
    const bool warns = model_->warns || !model_->loud.empty() || operationWide;
    titleView_ = new SheetTitleView(
        {.symbol = warns ? "exclamationmark.triangle" : "checkmark.circle",
         .tint = warns ? ThemeRole::warning : ThemeRole::success,
         .title = QString::fromStdString(model_->title),
         .sentence = QString::fromStdString(model_->headline),
         .padded = false,
         .symbolLabel = QString::fromStdString(SheetTitleRules::summaryAccessibilityLabel(warns, operationWide))},
        header);
    headerColumn->addWidget(titleView_);
    for (const std::string& line : model_->lines) {
        QLabel* label = sheetLabel(QString::fromStdString(line), TextStyle::callout, ThemeRole::hidden, true, header);
        headerColumn->addWidget(label);
        lines_.push_back(label);
    }
    column->addWidget(header);
    column->addWidget(sheetDivider(this));

    pages_ = new QStackedWidget(this);
    summary_ = new QTreeView(pages_);
    summary_->setModel(summaryModel(*model_, summary_));
    summary_->setHeaderHidden(true);
    summary_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    summary_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    summary_->header()->setStretchLastSection(false);
    summary_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    summary_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    summary_->setUniformRowHeights(false);
    if (operationWide) summary_->expand(summary_->model()->index(0, 0));
    if (summary_->model()->rowCount() == 0) {
        // Nothing per entry to list (a job that failed as a whole): a sentence, not an empty table.
        auto* nothing = sheetLabel(paneui::paneUIString("Kein Eintrag wurde bearbeitet."), TextStyle::body,
                                   ThemeRole::hidden, false, pages_);
        nothing->setObjectName(QStringLiteral("zorv.summary.empty"));
        nothing->setAlignment(Qt::AlignCenter);
        pages_->addWidget(nothing);
        summary_->hide();
    } else {
        pages_->addWidget(summary_);
    }

    if (model_->protocolRows.empty()) {
        emptyProtocol_ = sheetLabel(paneui::paneUIString("Kein Protokoll vorhanden"), TextStyle::body, ThemeRole::hidden,
                                    false, pages_);
        emptyProtocol_->setAlignment(Qt::AlignCenter);
        pages_->addWidget(emptyProtocol_);
    } else {
        protocol_ = new QTableView(pages_);
        protocol_->setModel(new ProtocolTableModel(model_->protocolRows, protocol_));
        protocol_->setSelectionMode(QAbstractItemView::NoSelection);
        protocol_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        protocol_->setSortingEnabled(false);
        protocol_->verticalHeader()->hide();
        protocol_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        protocol_->horizontalHeader()->setStretchLastSection(true);
        protocol_->setWordWrap(false);
        pages_->addWidget(protocol_);
    }
    column->addWidget(pages_, 1);
    column->addWidget(sheetDivider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(SheetChrome::standardMargins(*this));
    toggle_ = new SheetButton(paneui::paneUIString("Protokoll"), {}, false, this);
    toggle_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    retry_ = new SheetButton(paneui::paneUIString("Nur Fehlgeschlagene wiederholen"), {}, false, this);
    undo_ = new SheetButton(paneui::paneUIString("Rückgängig"), {}, false, this);
    close_ = new SheetButton(paneui::paneUIString("Schließen"), {}, false, this);
    footer->addWidget(toggle_);
    footer->addStretch(1);
    footer->addWidget(retry_);
    footer->addWidget(undo_);
    footer->addWidget(close_);
    column->addLayout(footer);
    SheetChrome::apply(*this, *column, true);

    QObject::connect(toggle_, &QPushButton::clicked, this, [this] {
        showsProtocol_ = !showsProtocol_;
        pages_->setCurrentIndex(showsProtocol_ ? 1 : 0);
        toggle_->setTitle(paneui::paneUIString(showsProtocol_ ? "Zusammenfassung" : "Protokoll"));
        refreshFooter();
    });
    QObject::connect(retry_, &QPushButton::clicked, this, [this] {
        if (actions_.retryFailed) actions_.retryFailed();
        refreshFooter();
    });
    QObject::connect(undo_, &QPushButton::clicked, this, [this] {
        if (actions_.undo) actions_.undo();
        refreshFooter();
    });
    QObject::connect(close_, &QPushButton::clicked, this, [this] {
        if (actions_.close) actions_.close();
    });
    setCancelAction([this] {
        if (actions_.close) actions_.close();
    });
    setDefaultButton(close_);
    refreshFooter();
    resize(SheetChrome::wideMinWidth, SheetChrome::wideMinHeight);
}

SummarySheetView::~SummarySheetView() { delete pages_; }

void SummarySheetView::refreshFooter() {
    retry_->setEnabled(model_->canRetry);
    undo_->setEnabled(actions_.canUndo && actions_.canUndo());
}

}  // namespace zorvik::appshell
