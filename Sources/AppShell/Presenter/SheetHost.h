#pragma once
// Where the sheet presenter puts its sheets and alerts. `WindowSheetHost` shows every sheet
// window-modal on one window (opened, never run in a loop of its own) and alerts as sheets there,
// or application-modal when the window is gone; it also gives the keyboard back to the panes
// after a sheet. Main thread only.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <unordered_set>

class QDialog;
class QMessageBox;

namespace zorvik::appshell {

class SheetHost {
public:
    virtual ~SheetHost() = default;

    // The window sheets are made on; null when there is none (any more).
    virtual QWidget* window() const = 0;
    // Shows the sheet; `ended` runs once when it has ended, or at once when there is no window.
    virtual void present(QDialog& sheet, std::function<void()> ended) = 0;
    // Ends a sheet shown by `present`; does nothing for any other.
    virtual void dismiss(QDialog& sheet) = 0;
    // Shows the alert; `ended` runs once with the button's result.
    virtual void presentAlert(QMessageBox& alert, std::function<void(int)> ended) = 0;
    // Gives the keyboard focus back to where the user works.
    virtual void restoreFocus() = 0;
};

class WindowSheetHost final : public SheetHost {
public:
    // Not kept alive by the host.
    void setWindow(QWidget* window) { window_ = window; }
    std::function<void()> onRestoreFocus;

    QWidget* window() const override { return window_.data(); }
    void present(QDialog& sheet, std::function<void()> ended) override;
    void dismiss(QDialog& sheet) override;
    void presentAlert(QMessageBox& alert, std::function<void(int)> ended) override;
    void restoreFocus() override;

    // The sheets on screen.
    std::size_t sheetCount() const { return sheets_->size(); }
    bool isShowing(const QDialog& sheet) const { return sheets_->contains(&sheet); }

private:
    QPointer<QWidget> window_;
    // Shared with the sheets' end handlers: a sheet may outlive its host.
    std::shared_ptr<std::unordered_set<const QDialog*>> sheets_ = std::make_shared<std::unordered_set<const QDialog*>>();
};

}  // namespace zorvik::appshell
