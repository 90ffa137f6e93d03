#pragma once
// The editor's questions as sheets on the main window: choices and confirmations through the
// sheet presenter, and the place of a copy in a save panel on the window that refuses names that
// exist already. Main thread only.

#include "AppShell/Sheets/ChoiceSheetModel.h"
#include "Commands/Editor/EditorPrompting.h"

#include <QFileDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;

namespace zorvik::appshell {

class SheetPresenter;

class EditorPrompter final : public commands::EditorPrompting, public commands::EditorRecoveryAsking {
public:
    // The answer identifiers of the choice sheets.
    struct ID {
        static constexpr std::string_view save = "save", discard = "discard", cancel = "cancel", ok = "ok",
                                          retry = "retry", saveCopy = "saveCopy", reconnect = "reconnect",
                                          restore = "restore", later = "later";
    };
    using IsLocal = std::function<bool()>;
    // The editor's sentence for a refused save of that name; none: the name is the title.
    using RefusalText =
        std::function<std::optional<std::string>(const commands::SaveRefusal&, const std::string& name, bool isLocal)>;
    using ChooseFile = std::function<void(const filekitcore::FSPath& suggested,
                                          std::function<void(std::optional<filekitcore::FSPath>)> chosen)>;

    // Without `chooseFile` the copy's place is chosen in the save panel on the presenter's window.
    EditorPrompter(std::shared_ptr<SheetPresenter> presenter, IsLocal isLocal, RefusalText refusalText,
                   ChooseFile chooseFile = {});

    void askUnsaved(const std::string& name, std::function<void(commands::DirtyChoice)> answer) override;
    void confirmTakeTheirs(const std::string& name, std::function<void(bool)> answer) override;
    void confirmHardLinkSplit(const std::string& name, std::function<void(bool)> answer) override;
    // The conflict view belongs to the editor's own host: cancel, at once.
    void showConflict(const std::string& mine, const commands::LoadedFile* theirs,
                      const commands::EditorTextFormat& format,
                      std::function<void(commands::ConflictDecision)> answer) override;
    void report(const commands::SaveRefusal& refusal, const std::string& name,
                const std::set<commands::SaveRefusalAction>& offering,
                std::function<void(commands::SaveRefusalAction)> answer) override;
    // Holds the sheet slot while the copy's place is chosen.
    void chooseCopyDestination(const filekitcore::FSPath& suggested,
                               std::function<void(std::optional<filekitcore::FSPath>)> answer) override;
    void cancelOpenComparison() override {}

    void askRecovery(const commands::EditorRecoverySnapshot& snapshot,
                     std::function<void(commands::RecoveryChoice)> answer) override;
    void askDamagedRecovery(const commands::DamagedRecovery& damaged,
                            std::function<void(commands::RecoveryChoice)> answer) override;

    // The requests, without state.
    static ChoiceRequest unsavedRequest(const std::string& name);
    static ChoiceRequest refusalRequest(const commands::SaveRefusal& refusal, const std::string& name, bool isLocal,
                                        const std::set<commands::SaveRefusalAction>& offering,
                                        const RefusalText& refusalText);
    static ChoiceRequest recoveryRequest(const commands::EditorRecoverySnapshot& snapshot);
    static ChoiceRequest damagedRecoveryRequest(const commands::DamagedRecovery& damaged);

    // The save panel on the presenter's window; none without a window or when cancelled.
    static void runSavePanel(const std::weak_ptr<SheetPresenter>& presenter, const filekitcore::FSPath& suggested,
                             std::function<void(std::optional<filekitcore::FSPath>)> chosen);

private:
    std::shared_ptr<SheetPresenter> presenter_;
    IsLocal isLocal_;
    RefusalText refusalText_;
    ChooseFile chooseFile_;
};

// The save panel of a copy: a plain file dialog whose Save refuses a name that exists already,
// with the refusal shown in a line of its own below the panel. The refusal is advice only: the
// editor creates the copy exclusively, so a file that appears meanwhile is not overwritten.
class SavePanel final : public QFileDialog {
public:
    explicit SavePanel(QWidget* parent);

    QLabel* hintLabel() const { return hint_; }
    QLineEdit* nameField() const;

    // The typed name in `folder`; a name that begins with "/" is a path of its own. None without
    // a folder for a relative name.
    static std::optional<std::string> enteredPath(const std::string& typed, const std::optional<std::string>& folder);
    // "<name> gibt es schon. Bitte einen anderen Namen wählen." when `exists` says so.
    static std::optional<std::string> rejection(const std::string& path, const std::function<bool(const std::string&)>& exists);

    void accept() override;
    // The path Save was accepted with: the typed name tested above, else the dialog's choice.
    std::optional<std::string> acceptedPath() const;

private:
    QLabel* hint_;
    std::optional<std::string> accepted_;
};

}  // namespace zorvik::appshell
