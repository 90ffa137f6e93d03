#include "AppShell/Presenter/SheetHost.h"

#include <QDialog>
#include <QMessageBox>

#include <memory>
#include <utility>

namespace zorvik::appshell {

namespace {

// Runs `ended` once, whether the dialog finishes or is destroyed first.
template <class... A>
std::shared_ptr<std::function<void(A...)>> once(std::function<void(A...)> ended) {
    return std::make_shared<std::function<void(A...)>>(std::move(ended));
}

template <class... A, class... V>
void fire(const std::shared_ptr<std::function<void(A...)>>& ended, V&&... values) {
    auto callback = std::exchange(*ended, nullptr);
    if (callback) callback(std::forward<V>(values)...);
}

void attach(QWidget& dialog, QWidget* window, Qt::WindowModality modality) {
    if (dialog.parentWidget() != window) dialog.setParent(window, dialog.windowFlags() | Qt::Dialog);
    dialog.setWindowModality(modality);
}

}  // namespace

void WindowSheetHost::present(QDialog& sheet, std::function<void()> ended) {
    QWidget* window = window_.data();
    if (!window) {
        if (ended) ended();
        return;
    }
    attach(sheet, window, Qt::WindowModal);
    sheets_->insert(&sheet);
    auto callback = once(std::move(ended));
    const QDialog* key = &sheet;
    auto finish = [sheets = sheets_, key, callback] {
        sheets->erase(key);
        fire(callback);
    };
    QObject::connect(&sheet, &QDialog::finished, &sheet, finish, Qt::SingleShotConnection);
    QObject::connect(&sheet, &QObject::destroyed, window, finish, Qt::SingleShotConnection);
    sheet.open();
}

void WindowSheetHost::dismiss(QDialog& sheet) {
    if (!sheets_->contains(&sheet) || !window_) return;
    sheet.done(QDialog::Rejected);
}

void WindowSheetHost::presentAlert(QMessageBox& alert, std::function<void(int)> ended) {
    QWidget* window = window_.data();
    // Without a window the alert stands on its own, application-modal. Either way it is only
    // shown, never run in a loop of its own, so no other code runs inside the caller meanwhile.
    attach(alert, window, window ? Qt::WindowModal : Qt::ApplicationModal);
    auto callback = once(std::move(ended));
    QObject::connect(&alert, &QDialog::finished, &alert, [callback](int result) { fire(callback, result); },
                     Qt::SingleShotConnection);
    QObject::connect(&alert, &QObject::destroyed, [callback] { fire(callback, int(QMessageBox::NoButton)); });
    // open() would make a window-less alert window-modal, which blocks nothing.
    if (window) alert.open();
    else alert.show();
}

void WindowSheetHost::restoreFocus() {
    if (onRestoreFocus) onRestoreFocus();
}

}  // namespace zorvik::appshell
