// The rules between the editor model and its questions: when leaving asks, and what a refusal
// offers when the caller names nothing.

#include "Commands/Editor/EditorExitRule.h"
#include "Commands/Editor/EditorPrompting.h"
#include "Commands/Workspace/WorkspaceNeighbours.h"

#include <gtest/gtest.h>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

TEST(EditorExitRule, AsksExactlyWhenTheTextIsUnsaved) {
    for (int way = 0; way <= static_cast<int>(EditorExitWay::updaterRestart); ++way) {
        EXPECT_TRUE(EditorExitRule::needsPrompt(static_cast<EditorExitWay>(way), true)) << way;
        EXPECT_FALSE(EditorExitRule::needsPrompt(static_cast<EditorExitWay>(way), false)) << way;
    }
}

// Records what a refusal offered; the other questions are not asked here.
class OfferRecorder : public EditorPrompting {
public:
    std::vector<std::set<SaveRefusalAction>> offered;
    void askUnsaved(const std::string&, std::function<void(DirtyChoice)>) override {}
    void confirmTakeTheirs(const std::string&, std::function<void(bool)>) override {}
    void confirmHardLinkSplit(const std::string&, std::function<void(bool)>) override {}
    void showConflict(const std::string&, const LoadedFile*, const EditorTextFormat&,
                      std::function<void(ConflictDecision)>) override {}
    void report(const SaveRefusal&, const std::string&, const std::set<SaveRefusalAction>& offering,
                std::function<void(SaveRefusalAction)> answer) override {
        offered.push_back(offering);
        answer(SaveRefusalAction::none);
    }
    void chooseCopyDestination(const filekitcore::FSPath&, std::function<void(std::optional<filekitcore::FSPath>)>) override {}
};

TEST(EditorPrompting, ARefusalWithoutAnOfferingOffersEverythingButNone) {
    OfferRecorder recorder;
    EditorPrompting& prompter = recorder;
    std::optional<SaveRefusalAction> answered;
    prompter.report(SaveRefusal{}, "notes.txt", [&](SaveRefusalAction a) { answered = a; });
    EXPECT_EQ(answered, SaveRefusalAction::none);
    EXPECT_EQ(recorder.offered, (std::vector<std::set<SaveRefusalAction>>{
                                    {SaveRefusalAction::retry, SaveRefusalAction::saveCopy,
                                     SaveRefusalAction::reconnectAndSave}}));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
