#pragma once
// The end-of-job summary: the title block, the count lines and notes, then either the summary
// list (whole-operation notes, loud groups, the folded quiet groups) or the protocol table, and
// the footer "Protokoll" / "Nur Fehlgeschlagene wiederholen" / "Rückgängig" / "Schließen".
// Return, Escape and closing the window all close through `actions.close`.

#include "AppShell/Sheets/SheetParts.h"

#include <functional>
#include <memory>

class QStackedWidget;
class QTableView;
class QTreeView;

namespace zorvik::commands {
struct SummarySheetModel;
}

namespace zorvik::appshell {

// What the sheet can ask of whoever shows it. `undo` and `retryFailed` start their work and
// return at once; the sheet neither waits for them nor closes by itself.
struct SummarySheetActions {
    std::function<bool()> canUndo;
    std::function<void()> undo;
    std::function<void()> retryFailed;
    std::function<void()> close;
};

class SummarySheetView final : public SheetDialog {
public:
    SummarySheetView(std::shared_ptr<const commands::SummarySheetModel> model, SummarySheetActions actions,
                     QWidget* parent);
    // The list and the table go before the model they show.
    ~SummarySheetView() override;

    SheetTitleView* titleView() const { return titleView_; }
    const std::vector<QLabel*>& lines() const { return lines_; }
    QTreeView* summaryList() const { return summary_; }
    // The protocol table; null when the job has no protocol rows.
    QTableView* protocolTable() const { return protocol_; }
    // The text shown in place of an empty protocol; null when there are rows.
    QLabel* emptyProtocolLabel() const { return emptyProtocol_; }
    bool showsProtocol() const { return showsProtocol_; }
    SheetButton* toggleButton() const { return toggle_; }
    SheetButton* retryButton() const { return retry_; }
    SheetButton* undoButton() const { return undo_; }
    SheetButton* closeButton() const { return close_; }

    // Asks `canUndo` again.
    void refreshFooter();

private:
    std::shared_ptr<const commands::SummarySheetModel> model_;
    SummarySheetActions actions_;
    SheetTitleView* titleView_ = nullptr;
    std::vector<QLabel*> lines_;
    QStackedWidget* pages_ = nullptr;
    QTreeView* summary_ = nullptr;
    QTableView* protocol_ = nullptr;
    QLabel* emptyProtocol_ = nullptr;
    bool showsProtocol_ = false;
    SheetButton* toggle_ = nullptr;
    SheetButton* retry_ = nullptr;
    SheetButton* undo_ = nullptr;
    SheetButton* close_ = nullptr;
};

}  // namespace zorvik::appshell
