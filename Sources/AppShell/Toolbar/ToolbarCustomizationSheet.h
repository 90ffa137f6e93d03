#pragma once
// The sheet in which the user picks the toolbar's items: one checkbox per item in the strip's
// order, with a line between the groups, "Standardsatz" to show every item again and "Fertig" to
// close. Every click applies and saves at once; closing (either button, Return or Escape) only
// closes and undoes nothing. Main thread only.

#include "AppShell/Toolbar/ToolbarCatalog.h"

#include <QWidget>

#include <functional>
#include <map>

class QCheckBox;
class QFrame;
class QPushButton;

namespace zorvik::appshell {

class MainToolbarController;

class ToolbarCustomizationSheet final : public QWidget {
public:
    static constexpr int minimumWidth = 360;
    static constexpr int symbolColumn = 28;

    // `toolbar` must outlive the sheet.
    explicit ToolbarCustomizationSheet(MainToolbarController& toolbar, QWidget* parent = nullptr);

    // Closes the sheet; does nothing until the toolbar sets it.
    std::function<void()> dismissSheet;

    QCheckBox& checkbox(ToolbarItem item) const { return *checkboxes_.at(item); }
    QPushButton& defaultSetButton() const { return *defaultSetButton_; }
    QPushButton& doneButton() const { return *doneButton_; }
    const std::vector<QFrame*>& separators() const { return separators_; }
    // Where the item's label starts, in the sheet's coordinates.
    int labelStart(ToolbarItem item) const;

    void toggleItem(QCheckBox* sender);
    void restoreDefaultSet();
    void finish();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    MainToolbarController& toolbar_;
    std::map<ToolbarItem, QCheckBox*> checkboxes_;
    std::map<ToolbarItem, QWidget*> labels_;
    std::vector<QFrame*> separators_;
    QPushButton* defaultSetButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};

}  // namespace zorvik::appshell
