#pragma once
// The one place through which the application asks the user a question or tells the user
// something in a sheet on the main window. One sheet at a time: every caller first waits for the
// sheet slot, callers get it strictly in the order in which they asked, and the slot passes
// straight from one holder to the next. Each question builds its sheet over a model, shows it
// through the host, and answers what the sheet delivered, or the question's cancel value when it
// delivered nothing or there is no host.
//
// Main thread only. Every operation answers through its callback, once; a waiting caller is
// resumed from the event loop, never inside the call that released the slot. The slot is not
// re-entrant: code that runs for the holder must not ask another question before it releases.

#include "AppShell/Help/HelpTopic.h"
#include "AppShell/Sheets/ChoiceSheetModel.h"
#include "AppShell/Sheets/CompareStartSheetModel.h"
#include "AppShell/Sheets/SummarySheetView.h"
#include "Commands/CommandServices.h"
#include "FileOps/Engine/JobID.h"
#include "FileOps/Leftovers/LeftoverNotice.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QDialog;

namespace zorvik::commands {
class ConflictSheetModel;
struct SummarySheetModel;
struct SyncPreview;
}  // namespace zorvik::commands

namespace zorvik::appshell {

class ConfirmSheetModel;
class NameSheetModel;
class PatternSheetModel;
class SheetHost;
class SheetWorkspace;
class SyncPreviewSheetModel;

class SheetPresenter final : public commands::DialogPresenter,
                             public std::enable_shared_from_this<SheetPresenter> {
public:
    struct Summary {
        std::shared_ptr<const commands::SummarySheetModel> model;
        SummarySheetActions actions;
    };
    // The sheet on screen now.
    using Current = std::variant<std::shared_ptr<NameSheetModel>, std::shared_ptr<PatternSheetModel>,
                                 std::shared_ptr<CompareStartSheetModel>, std::shared_ptr<SyncPreviewSheetModel>,
                                 std::shared_ptr<ConfirmSheetModel>, std::shared_ptr<ChoiceSheetModel>,
                                 std::shared_ptr<commands::ConflictSheetModel>, Summary, commands::PresentedError>;
    using OpenHelp = std::function<void(HelpTopic, std::optional<std::string>)>;

    static std::shared_ptr<SheetPresenter> make();
    ~SheetPresenter() override;
    SheetPresenter(const SheetPresenter&) = delete;
    SheetPresenter& operator=(const SheetPresenter&) = delete;

    // Set during start-up; until the host is set every question answers its cancel value.
    std::shared_ptr<SheetHost> host;
    std::weak_ptr<SheetWorkspace> workspace;
    OpenHelp openHelp = [](HelpTopic, std::optional<std::string>) {};

    const std::optional<Current>& current() const { return current_; }
    bool holdsSlot() const { return isPresenting_; }
    std::size_t waitingCount() const { return waiting_.size(); }

    // --- Questions and reports ----------------------------------------------------------------
    void askChoice(const ChoiceRequest& request, HelpTopic topic, std::function<void(std::string)> answer);
    void confirm(const commands::ConfirmRequest& request, std::function<void(bool)> answer) override;
    void askCompareStart(const CompareStartRequest& request,
                         std::function<void(std::optional<commands::CompareOptions>)> answer);
    void askSyncPreview(const commands::SyncPreview& preview, std::function<void(bool)> answer);
    void askName(const commands::NameRequest& request, std::function<void(std::optional<std::string>)> answer) override;
    // A second pattern question while one waits or is shown answers none at once.
    void askPattern(const commands::PatternRequest& request,
                    std::function<void(std::optional<commands::PatternAnswer>)> answer) override;
    void resolveConflicts(const commands::ConflictRequest& request,
                          std::function<void(commands::ConflictAnswer)> answer) override;
    void showSummary(const fileops::JobID& job, const fileops::JobSummary& summary, std::function<void()> shown) override;
    void showError(const commands::PresentedError& error, std::function<void()> shown) override;
    void showNotice(const fileops::LeftoverNotice::Text& notice, std::function<void()> shown);

    // Holds the slot while `body` runs: `body` gets the call that ends it and gives the slot back.
    void withSheetSlot(std::function<void(std::function<void()> done)> body);

    // The slot itself, for those who show a window of their own under it. `granted` runs at once
    // when the slot is free, else from the event loop once it is this caller's turn.
    void acquire(std::function<void()> granted);
    void release();

    // Called when the holder's own code asks for the slot, which would wait for ever: stops a
    // debug build, logs a fault in a release build. Tests put a recorder here.
    static std::function<void()> onSlotReentry;

private:
    SheetPresenter() = default;

    // Shows one sheet; `ended` runs after the host reports its end (or at once without a window).
    void run(QDialog* sheet, HelpTopic topic, const std::shared_ptr<SheetHost>& host, std::function<void()> ended);
    // The common course of a question: slot, host, model, sheet, answer.
    template <class Answer, class Model, class View>
    void ask(std::shared_ptr<Model> model, HelpTopic topic, Answer cancelValue, std::function<void(Answer)> answer,
             std::function<void()> afterRelease = {});
    void showAlert(const std::shared_ptr<SheetHost>& host, bool warning, const std::string& title,
                   const std::string& text, std::function<void()> ended);
    void undoJob(fileops::JobID job);
    void retryFailedRows(fileops::JobID job, std::function<void(std::vector<fileops::JobID>)> answer);
    // Runs code on behalf of the current holder; asking for the slot meanwhile would wait for ever.
    void asHolder(const std::function<void()>& code);

    std::optional<Current> current_;
    bool isPresenting_ = false;
    std::deque<std::function<void()>> waiting_;
    bool patternRequestPending_ = false;
    // Each grant and each release starts a new holder; `running_` is the holder whose code runs.
    std::uint64_t holderGeneration_ = 0;
    std::optional<std::uint64_t> running_;
};

}  // namespace zorvik::appshell
