#include "PaneUI/Compare/CompareDetailView.h"

#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

namespace zorvik::paneui {

CompareDetailView::CompareDetailView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zorv.compare.detail"));
    setFocusPolicy(Qt::StrongFocus);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    loading_ = new QLabel(this);
    loading_->setTextFormat(Qt::PlainText);
    loading_->setFont(ZorvikTheme::bodyFont());
    loading_->setAlignment(Qt::AlignCenter);
    QPalette palette = loading_->palette();
    palette.setColor(QPalette::WindowText, ZorvikTheme::hidden());
    loading_->setPalette(palette);
    grid->addWidget(loading_, 0, 0, Qt::AlignCenter);

    auto block = [this](QVBoxLayout*& stack) {
        auto* widget = new QWidget(this);
        stack = new QVBoxLayout(widget);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        pin(widget);
        return widget;
    };
    quickLookBlock_ = block(quickLookStack_);
    metadataBlock_ = block(metadataStack_);
}

void CompareDetailView::pin(QWidget* view) {
    view->setParent(this);
    static_cast<QGridLayout*>(layout())->addWidget(view, 0, 0);
}

void CompareDetailView::showLoading(const std::string& text) {
    loading_->setText(QString::fromStdString(text));
    loading_->setVisible(!text.empty());
    if (compare) compare->hide();
    quickLookBlock_->hide();
    metadataBlock_->hide();
}

bool CompareDetailView::isCancelKey(int key, Qt::KeyboardModifiers modifiers) {
    if ((modifiers & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    return key == Qt::Key_Return || key == Qt::Key_Escape || key == Qt::Key_Enter;
}

bool CompareDetailView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isCancelKey(key->key(), key->modifiers())) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void CompareDetailView::keyPressEvent(QKeyEvent* event) {
    if (isCancelKey(event->key(), event->modifiers())) {
        event->accept();
        if (onCancel) onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zorvik::paneui
