#include "PaneUI/Editor/EditorPromptHost.h"

#include "Commands/Editor/EditorStore.h"
#include "Commands/Editor/LoadedFile.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Window/DualPaneViewController.h"

namespace zorvik::paneui {

EditorPromptHost::EditorPromptHost(DualPaneViewController* window) : window_(window) {}

commands::EditorPrompting* EditorPromptHost::sheets() const {
    if (!window_) return nullptr;
    return window_->editorSheetPrompter().get();
}

bool EditorPromptHost::isLocal() const {
    if (!window_) return true;
    const auto* store = window_->editorStore();
    if (!store || !store->path()) return true;
    return store->path()->endpoint().isLocal();
}

void EditorPromptHost::postFailure(const std::string& text) const {
    if (!window_) return;
    window_->workspace().post(commands::TransientStatus{text, true, commands::TransientStatus::defaultDuration});
}

void EditorPromptHost::askUnsaved(const std::string& name, std::function<void(commands::DirtyChoice)> answer) {
    if (auto* prompter = sheets()) return prompter->askUnsaved(name, std::move(answer));
    answer(commands::DirtyChoice::cancel);
}

void EditorPromptHost::confirmTakeTheirs(const std::string& name, std::function<void(bool)> answer) {
    if (auto* prompter = sheets()) return prompter->confirmTakeTheirs(name, std::move(answer));
    postFailure(paneUIResolved("Die andere Fassung lässt sich noch nicht übernehmen."));
    answer(false);
}

void EditorPromptHost::confirmHardLinkSplit(const std::string& name, std::function<void(bool)> answer) {
    if (auto* prompter = sheets()) return prompter->confirmHardLinkSplit(name, std::move(answer));
    commands::SaveRefusal refusal;
    refusal.kind = commands::SaveRefusal::Kind::needsHardLinkConfirmation;
    if (auto text = commands::EditorStore::message(commands::SaveOutcome::refused(refusal), name, isLocal()))
        postFailure(*text);
    answer(false);
}

void EditorPromptHost::showConflict(const std::string& mine, const commands::LoadedFile* theirs,
                                    const commands::EditorTextFormat& format,
                                    std::function<void(commands::ConflictDecision)> answer) {
    if (!window_) return answer(commands::ConflictDecision::cancel());
    window_->presentEditorCompare(mine, theirs ? std::optional<commands::LoadedFile>(*theirs) : std::nullopt, format,
                                  std::move(answer));
}

void EditorPromptHost::report(const commands::SaveRefusal& refusal, const std::string& name,
                              const std::set<commands::SaveRefusalAction>& offering,
                              std::function<void(commands::SaveRefusalAction)> answer) {
    if (auto* prompter = sheets()) return prompter->report(refusal, name, offering, std::move(answer));
    if (auto text = commands::EditorStore::message(commands::SaveOutcome::refused(refusal), name, isLocal()))
        postFailure(*text);
    answer(commands::SaveRefusalAction::none);
}

void EditorPromptHost::chooseCopyDestination(const filekitcore::FSPath& suggested,
                                             std::function<void(std::optional<filekitcore::FSPath>)> answer) {
    if (auto* prompter = sheets()) return prompter->chooseCopyDestination(suggested, std::move(answer));
    answer(suggested);
}

void EditorPromptHost::cancelOpenComparison() {
    if (window_) window_->cancelEditorCompare();
}

}  // namespace zorvik::paneui
