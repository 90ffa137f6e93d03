#pragma once
// The editor's questions as one window answers them: a save conflict goes to the conflict view
// in the editor pane, every other question to the sheet prompter the application attached to
// the window. Without a prompter, or once the window is gone, each question takes its safe
// answer (cancel, false, none, the suggested place), and three of them say in the status line
// why nothing was asked. The host keeps only a weak reference to its window. Main thread only.

#include "Commands/Editor/EditorPrompting.h"

#include <QPointer>

namespace zorvik::paneui {

class DualPaneViewController;

class EditorPromptHost final : public commands::EditorPrompting {
public:
    explicit EditorPromptHost(DualPaneViewController* window);

    void askUnsaved(const std::string& name, std::function<void(commands::DirtyChoice)> answer) override;
    void confirmTakeTheirs(const std::string& name, std::function<void(bool)> answer) override;
    void confirmHardLinkSplit(const std::string& name, std::function<void(bool)> answer) override;
    void showConflict(const std::string& mine, const commands::LoadedFile* theirs,
                      const commands::EditorTextFormat& format,
                      std::function<void(commands::ConflictDecision)> answer) override;
    void report(const commands::SaveRefusal& refusal, const std::string& name,
                const std::set<commands::SaveRefusalAction>& offering,
                std::function<void(commands::SaveRefusalAction)> answer) override;
    void chooseCopyDestination(const filekitcore::FSPath& suggested,
                               std::function<void(std::optional<filekitcore::FSPath>)> answer) override;
    void cancelOpenComparison() override;

private:
    // The window's sheet prompter; null without a window or prompter.
    commands::EditorPrompting* sheets() const;
    // The editor's file is on this machine; also without a window, editor or file.
    bool isLocal() const;
    // A failure in the window's status line, while the window exists.
    void postFailure(const std::string& text) const;

    QPointer<DualPaneViewController> window_;
};

}  // namespace zorvik::paneui
