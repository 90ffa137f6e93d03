#pragma once
// The conflict sheet: what to do with the open conflicts of a planned operation and the open
// questions of a running job. Choices go straight into the model; the sheet answers only through
// its three actions: cancel (also Escape), proceed (Return, while every row is settled) and
// unattended.

#include "AppShell/Help/HelpTopic.h"
#include "AppShell/Sheets/SheetParts.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {
class ConflictSheetModel;
}

namespace zorvik::appshell {

class ConflictListView;

struct ConflictSheetActions {
    std::function<void()> onCancel;
    std::function<void()> onProceed;
    std::function<void()> onUnattended;
    std::function<void(HelpTopic, std::optional<std::string>)> openHelp;
};

class ConflictSheetView final : public SheetDialog {
public:
    ConflictSheetView(std::shared_ptr<commands::ConflictSheetModel> model, ConflictSheetActions actions, QWidget* parent);
    // The list and its editors go before the model they show.
    ~ConflictSheetView() override;

    SheetTitleView* titleView() const { return titleView_; }
    const std::vector<QLabel*>& notices() const { return notices_; }
    ConflictListView* questions() const { return questions_; }
    QLabel* tierLabel() const { return tier_; }
    SheetButton* unattendedButton() const { return unattended_; }
    SheetButton* cancelButton() const { return cancel_; }
    SheetButton* proceedButton() const { return proceed_; }

private:
    void refresh();

    std::shared_ptr<commands::ConflictSheetModel> model_;
    ConflictSheetActions actions_;
    SheetTitleView* titleView_ = nullptr;
    std::vector<QLabel*> notices_;
    ConflictListView* questions_ = nullptr;
    QLabel* tier_ = nullptr;
    SheetButton* unattended_ = nullptr;
    SheetButton* cancel_ = nullptr;
    SheetButton* proceed_ = nullptr;
    filekitcore::Subscription subscription_;
};

}  // namespace zorvik::appshell
