#include "AppShell/Sheets/SyncPreviewSheetView.h"

#include "AppShell/Sheets/SyncPreviewSheetModel.h"
#include "AppShell/Theme/SheetChrome.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <QAbstractListModel>
#include <QListView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik::appshell {

using paneui::ThemeRole;

namespace {

// The files of the preview; a row's text is made when the view asks for it.
class SyncFileListModel final : public QAbstractListModel {
public:
    SyncFileListModel(const SyncPreviewSheetModel& sheet, QObject* parent) : QAbstractListModel(parent), sheet_(sheet) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(sheet_.fileCount());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        return QString::fromStdString(sheet_.fileLine(static_cast<std::size_t>(index.row())));
    }

private:
    const SyncPreviewSheetModel& sheet_;
};

}  // namespace

SyncPreviewSheetView::SyncPreviewSheetView(std::shared_ptr<SyncPreviewSheetModel> model, QWidget* parent)
    : SheetDialog(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    setAccessibleName(paneui::paneUIString("Abgleichen"));
    column->addWidget(sheetLabel(paneui::paneUIString("Abgleichen"), TextStyle::headline, std::nullopt, false, this));

    auto* lineStack = new QVBoxLayout;
    lineStack->setSpacing(4);
    auto addLine = [&](const std::optional<std::string>& text, const char* id, TextStyle style,
                       std::optional<ThemeRole> role, bool wraps) {
        if (!text) return;
        QLabel* label = sheetLabel(QString::fromStdString(*text), style, role, wraps, this);
        label->setObjectName(QString::fromUtf8(id));
        lineStack->addWidget(label);
        lines_.push_back(label);
    };
    const SyncPreviewSheetModel& m = *model_;
    addLine(m.toRightLine(), "zorv.compare.sync.toRight", TextStyle::body, std::nullopt, false);
    addLine(m.toLeftLine(), "zorv.compare.sync.toLeft", TextStyle::body, std::nullopt, false);
    addLine(m.untouchedLine(), "zorv.compare.sync.untouched", TextStyle::body, ThemeRole::hidden, false);
    addLine(m.untouchedReason(), "zorv.compare.sync.untouchedReason", TextStyle::caption, ThemeRole::hidden, true);
    addLine(m.byHandLine(), "zorv.compare.sync.byHand", TextStyle::body, ThemeRole::warning, false);
    addLine(m.protectedLine(), "zorv.compare.sync.protected", TextStyle::body, ThemeRole::warning, false);
    addLine(m.replacesNewerLine(), "zorv.compare.sync.replacesNewer", TextStyle::body, ThemeRole::warning, false);
    addLine(m.undoSentence(), "zorv.compare.sync.server", TextStyle::caption, ThemeRole::warning, true);
    addLine(m.throughMacSentence(), "zorv.compare.sync.throughMac", TextStyle::caption, ThemeRole::hidden, true);
    addLine(m.nothingIsDeletedLine(), "zorv.compare.sync.nothingDeleted", TextStyle::body, std::nullopt, false);
    column->addLayout(lineStack);

    filesToggle_ = new QToolButton(this);
    filesToggle_->setObjectName(QStringLiteral("zorv.compare.sync.files"));
    filesToggle_->setText(QString::fromStdString(m.filesTitle()));
    filesToggle_->setCheckable(true);
    filesToggle_->setAutoRaise(true);
    filesToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    column->addWidget(filesToggle_);

    fileList_ = new QListView(this);
    fileList_->setModel(new SyncFileListModel(m, fileList_));
    fileList_->setUniformItemSizes(true);
    fileList_->setTextElideMode(Qt::ElideMiddle);
    fileList_->setWordWrap(false);
    fileList_->setSelectionMode(QAbstractItemView::NoSelection);
    fileList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fileList_->setSpacing(1);
    const int rowHeight = fileList_->fontMetrics().height() + 2;
    const int frame = 2 * fileList_->frameWidth();
    fileList_->setFixedHeight(std::min<int>(fileListMaxHeight,
                                            frame + rowHeight * static_cast<int>(std::max<std::size_t>(m.fileCount(), 1))));
    column->addWidget(fileList_);

    cancel_ = new SheetButton(paneui::paneUIString("Abbrechen"), keyHint(SheetKey::defaultAction), false, this);
    cancel_->setObjectName(QStringLiteral("zorv.compare.sync.cancel"));
    run_ = new SheetButton(paneui::paneUIString("Abgleichen"), keyHint(SheetKey::proceed), false, this);
    run_->setObjectName(QStringLiteral("zorv.compare.sync.run"));
    column->addLayout(buttonRow({}, {cancel_, run_}));
    SheetChrome::apply(*this, *column, false);

    SyncPreviewSheetModel* sheet = model_.get();
    QObject::connect(filesToggle_, &QToolButton::toggled, this, [sheet](bool on) { sheet->setFilesExpanded(on); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [sheet] { sheet->cancel(); });
    QObject::connect(run_, &QPushButton::clicked, this, [sheet] { sheet->confirm(); });
    subscription_ = model_->observe([this] { refresh(); });
    setCancelAction([sheet] { sheet->cancel(); });
    setProceedButton(run_);
    setDefaultButton(cancel_);
    refresh();
    adjustSize();
}

SyncPreviewSheetView::~SyncPreviewSheetView() {
    subscription_.cancel();
    delete fileList_;
}

void SyncPreviewSheetView::refresh() {
    const bool open = model_->filesExpanded();
    filesToggle_->setChecked(open);
    filesToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    fileList_->setVisible(open);
    if (isVisible()) adjustSize();
}

}  // namespace zorvik::appshell
