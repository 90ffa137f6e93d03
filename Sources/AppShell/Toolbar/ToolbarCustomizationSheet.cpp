#include "AppShell/Toolbar/ToolbarCustomizationSheet.h"

#include "AppShell/Toolbar/MainToolbarController.h"
#include "Commands/Localization.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik::appshell {

namespace {

namespace Catalog = ToolbarCatalog;

QString sheetLocalizedText(const char* text) { return QString::fromStdString(commands::localized(commands::LocalizationValue(text))); }

// The item's symbol, centred in the fixed column before the label; "tray" where the item has none.
class SymbolColumn final : public QWidget {
public:
    SymbolColumn(std::string symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
        setFixedSize(ToolbarCustomizationSheet::symbolColumn, 20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const std::string& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int size = 16;
        QPixmap image = paneui::SymbolImages::tinted(symbol_, QSize(size, size), paneui::ZorvikTheme::text(),
                                                     devicePixelRatioF());
        if (image.isNull()) image = paneui::SymbolImages::tinted("tray", QSize(size, size), paneui::ZorvikTheme::text(),
                                                                 devicePixelRatioF());
        if (!image.isNull()) painter.drawPixmap(QRect(0, (height() - size) / 2, size, size), image);
    }

private:
    std::string symbol_;
};

}  // namespace

ToolbarCustomizationSheet::ToolbarCustomizationSheet(MainToolbarController& toolbar, QWidget* parent)
    : QWidget(parent), toolbar_(toolbar) {
    setObjectName(QStringLiteral("zorv.toolbarSheet"));
    setMinimumWidth(minimumWidth);
    const QColor ink = paneui::ZorvikTheme::text();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(0);

    auto* title = new QLabel(sheetLocalizedText("Symbolleiste anpassen"), this);
    title->setFont(paneui::ZorvikTheme::toolbarSheetTitleFont());
    root->addWidget(title);
    root->addSpacing(7);
    auto* hint = new QLabel(sheetLocalizedText("Angehakte Elemente stehen in der Symbolleiste, in fester Reihenfolge."), this);
    hint->setFont(paneui::ZorvikTheme::toolbarSheetFont());
    hint->setWordWrap(true);
    root->addWidget(hint);
    root->addSpacing(16);
    for (QLabel* label : {title, hint}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ink);
        label->setPalette(palette);
    }

    auto sections = Catalog::groups();
    sections.push_back({Catalog::trailingItem});
    const auto& hidden = toolbar_.strip().hiddenItems();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        if (s > 0) {
            root->addSpacing(3);
            auto* line = new QFrame(this);
            line->setFrameShape(QFrame::HLine);
            line->setFixedHeight(1);
            line->setObjectName(QStringLiteral("zorv.toolbarSheet.separator.%1").arg(s));
            QPalette palette = line->palette();
            palette.setColor(QPalette::WindowText, paneui::ZorvikTheme::color(paneui::ThemeRole::toolbarSeparator));
            line->setPalette(palette);
            separators_.push_back(line);
            root->addWidget(line);
            root->addSpacing(3);
        }
        for (std::size_t i = 0; i < sections[s].size(); ++i) {
            const ToolbarItem item = sections[s][i];
            if (i > 0) root->addSpacing(7);
            auto* row = new QHBoxLayout();
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            auto* box = new QCheckBox(this);
            box->setObjectName(QStringLiteral("zorv.toolbarSheet.") + QString::fromUtf8(Catalog::rawName(item).data()));
            box->setAccessibleName(QString::fromStdString(Catalog::catalogLabel(item)));
            box->setChecked(!hidden.contains(item));
            row->addWidget(box);
            row->addSpacing(4);
            const auto symbol = toolbar_.symbolNames().find(item);
            auto* column = new SymbolColumn(symbol == toolbar_.symbolNames().end() ? "tray" : symbol->second, this);
            row->addWidget(column);
            auto* label = new QLabel(QString::fromStdString(Catalog::catalogLabel(item)), this);
            label->setTextFormat(Qt::PlainText);
            label->setFont(paneui::ZorvikTheme::toolbarSheetFont());
            label->setBuddy(box);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, ink);
            label->setPalette(palette);
            row->addWidget(label);
            row->addStretch(1);
            root->addLayout(row);
            checkboxes_[item] = box;
            labels_[item] = label;
            connect(box, &QCheckBox::clicked, this, [this, box] { toggleItem(box); });
        }
    }

    root->addSpacing(16);
    auto* buttons = new QHBoxLayout();
    defaultSetButton_ = new QPushButton(sheetLocalizedText("Standardsatz"), this);
    defaultSetButton_->setObjectName(QStringLiteral("zorv.toolbarSheet.defaultSet"));
    defaultSetButton_->setAutoDefault(false);
    doneButton_ = new QPushButton(sheetLocalizedText("Fertig"), this);
    doneButton_->setObjectName(QStringLiteral("zorv.toolbarSheet.done"));
    doneButton_->setDefault(true);
    buttons->addWidget(defaultSetButton_);
    buttons->addSpacing(16);
    buttons->addStretch(1);
    buttons->addWidget(doneButton_);
    root->addLayout(buttons);
    connect(defaultSetButton_, &QPushButton::clicked, this, [this] { restoreDefaultSet(); });
    connect(doneButton_, &QPushButton::clicked, this, [this] { finish(); });
}

int ToolbarCustomizationSheet::labelStart(ToolbarItem item) const {
    const QWidget* label = labels_.at(item);
    return label->mapTo(this, QPoint(0, 0)).x();
}

void ToolbarCustomizationSheet::toggleItem(QCheckBox* sender) {
    for (const auto& [item, box] : checkboxes_) {
        if (box == sender) {
            toolbar_.setItem(item, box->isChecked());
            return;
        }
    }
}

void ToolbarCustomizationSheet::restoreDefaultSet() {
    toolbar_.strip().setHiddenItems({});
    toolbar_.saveHiddenItems();
    for (const auto& [item, box] : checkboxes_) box->setChecked(!toolbar_.strip().hiddenItems().contains(item));
}

void ToolbarCustomizationSheet::finish() {
    if (dismissSheet) dismissSheet();
}

void ToolbarCustomizationSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zorvik::appshell
