#pragma once
// The sync preview sheet: "Abgleichen", the lines of what the synchronisation does, the file
// list behind a disclosure (at most 160 px high, rows made only when painted), and "Abbrechen"
// (Return) / "Abgleichen" (Ctrl+Return).

#include "AppShell/Sheets/SheetParts.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <memory>
#include <vector>

class QListView;
class QToolButton;

namespace zorvik::appshell {

class SyncPreviewSheetModel;

class SyncPreviewSheetView final : public SheetDialog {
public:
    static constexpr int fileListMaxHeight = 160;

    SyncPreviewSheetView(std::shared_ptr<SyncPreviewSheetModel> model, QWidget* parent);
    // The file list goes before the model it shows.
    ~SyncPreviewSheetView() override;

    // The shown lines in order, each named by its identifier ("zorv.compare.sync.toRight" …).
    const std::vector<QLabel*>& lines() const { return lines_; }
    QToolButton* filesToggle() const { return filesToggle_; }
    QListView* fileList() const { return fileList_; }
    SheetButton* cancelButton() const { return cancel_; }
    SheetButton* runButton() const { return run_; }

private:
    void refresh();

    std::shared_ptr<SyncPreviewSheetModel> model_;
    std::vector<QLabel*> lines_;
    QToolButton* filesToggle_ = nullptr;
    QListView* fileList_ = nullptr;
    SheetButton* cancel_ = nullptr;
    SheetButton* run_ = nullptr;
    filekitcore::Subscription subscription_;
};

}  // namespace zorvik::appshell
