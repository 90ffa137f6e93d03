#pragma once
// The compare start sheet: "Ordner vergleichen", the two folders, "Unterordner" with its depth,
// "Versteckte Dateien", "Inhalt prüfen" with the server and archive hints, the direction, and
// "Abbrechen" (Return) / "Vergleichen" (Ctrl+Return, while the options are valid).

#include "AppShell/Sheets/SheetParts.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace zorvik::appshell {

class CompareStartSheetModel;

class CompareStartSheetView final : public SheetDialog {
public:
    static constexpr int pathWidth = 420;

    CompareStartSheetView(std::shared_ptr<CompareStartSheetModel> model, QWidget* parent);

    QLabel* leftLabel() const { return left_; }
    QLabel* rightLabel() const { return right_; }
    QCheckBox* recursiveBox() const { return recursive_; }
    QLineEdit* depthField() const { return depth_; }
    QCheckBox* hiddenBox() const { return hidden_; }
    QCheckBox* contentBox() const { return content_; }
    QLabel* serverHint() const { return serverHint_; }
    QLabel* archiveHint() const { return archiveHint_; }
    QComboBox* directionPicker() const { return direction_; }
    SheetButton* cancelButton() const { return cancel_; }
    SheetButton* runButton() const { return run_; }

private:
    void refresh();

    std::shared_ptr<CompareStartSheetModel> model_;
    QLabel* left_ = nullptr;
    QLabel* right_ = nullptr;
    QCheckBox* recursive_ = nullptr;
    QLineEdit* depth_ = nullptr;
    QCheckBox* hidden_ = nullptr;
    QCheckBox* content_ = nullptr;
    QLabel* serverHint_ = nullptr;
    QLabel* archiveHint_ = nullptr;
    QComboBox* direction_ = nullptr;
    SheetButton* cancel_ = nullptr;
    SheetButton* run_ = nullptr;
    filekitcore::Subscription subscription_;
};

}  // namespace zorvik::appshell
