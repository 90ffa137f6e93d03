#pragma once
// The state and logic of the key map editor: the draft key map started from the key map file,
// the file's problem and unknown lines, the user's choices for chords the file names twice, the
// search, the selection, the running key capture and one message line; and the file side:
// saving with the changed-on-disk question, resetting to the preset and whether leaving may lose
// edits. It reaches the file, the user and the application only through the hooks it is made
// with, so the window wires them to the storage and the alerts, and tests to fakes.
//
// Main thread only. Replies of `confirm` and deferred capture ends hold the model weakly.

#include "AppShell/Keymap/KeyCaptureEnd.h"
#include "AppShell/Keymap/KeymapEditorRows.h"
#include "AppShell/Keymap/KeymapStorage.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zorvik::commands {
class CommandRegistry;
}
namespace zorvik::filekitcore {
class MainQueue;
}

namespace zorvik::appshell {

struct KeymapEditorMessage {
    enum class Tone : std::uint8_t { info, error };
    std::string text;
    Tone tone = Tone::info;
    static KeymapEditorMessage info(std::string t) { return {std::move(t), Tone::info}; }
    static KeymapEditorMessage error(std::string t) { return {std::move(t), Tone::error}; }
    bool operator==(const KeymapEditorMessage&) const = default;
};

enum class KeymapEditorQuestion : std::uint8_t { unsavedChanges, changedExternally, discardChangesToReset };
enum class KeymapEditorAnswer : std::uint8_t { save, discard, reload, saveAnyway, cancel };
// The view's focus areas: the search field and the command list.
enum class KeymapEditorFocus : std::uint8_t { search, list };
// Keys pressed in the list: Return captures, Delete and Forward Delete reset.
enum class KeymapEditorListKey : std::uint8_t { capture, reset };

namespace KeymapEditorSelection {
// The selection that fits the visible rows: the current one while visible, else the first
// visible row once the list is engaged, else none.
std::optional<commands::CommandID> resolve(const std::optional<commands::CommandID>& current,
                                           const std::vector<commands::CommandID>& visible, bool engaged);
}  // namespace KeymapEditorSelection

class KeymapEditorModel : public std::enable_shared_from_this<KeymapEditorModel> {
public:
    using Ambiguities = KeymapAmbiguities;
    using Reply = std::function<void(KeymapEditorAnswer)>;
    using Completion = std::function<void(bool)>;

    struct Hooks {
        std::function<KeymapSnapshot()> readSnapshot;
        std::function<std::expected<KeymapStorage::SaveOutcome, filekitcore::AnyError>(
            const commands::Keymap&, const KeymapFingerprint&, bool replaceForeign)>
            writeFile;
        std::function<std::expected<Landing, filekitcore::AnyError>()> trashFile;
        std::function<void()> didSave;
        // Asks the user and replies once, later, on the main thread.
        std::function<void(KeymapEditorQuestion, Reply)> confirm;
        // Keeps the key held down now from being taken by a capture that begins now.
        std::function<void()> holdHeldKey;
    };

    // The state taken from one file snapshot.
    struct Start {
        commands::KeymapDraft draft;
        KeymapFingerprint fingerprint;
        std::optional<KeymapProblem> problem;
        std::vector<commands::RawKeymapLine> unknownLines;
        Ambiguities candidates;
        bool operator==(const Start&) const = default;
    };

    // The observable fields, as observers are told of a change.
    enum class Field : std::uint8_t {
        draft,
        fingerprint,
        problem,
        unknownLines,
        candidates,
        chosen,
        query,
        captureTarget,
        message,
        selection,
        listEngaged,
        selectionChosenInList,
        captureFromList,
        listFocusRequest,
        discardedOnLeave,
    };

    // Reads one snapshot at once and starts from it. `mainQueue` runs the later passes and must
    // outlive the model.
    static std::shared_ptr<KeymapEditorModel> make(commands::CommandRegistry registry, Hooks hooks,
                                                   filekitcore::MainQueue& mainQueue);
    ~KeymapEditorModel();
    KeymapEditorModel(const KeymapEditorModel&) = delete;
    KeymapEditorModel& operator=(const KeymapEditorModel&) = delete;

    filekitcore::Observable<Field>& changes() { return changes_; }

    const commands::CommandRegistry& registry() const { return *registry_; }
    const commands::KeymapDraft& draft() const { return draft_; }
    const KeymapFingerprint& fingerprint() const { return fingerprint_; }
    const std::optional<KeymapProblem>& problem() const { return problem_; }
    const std::vector<commands::RawKeymapLine>& unknownLines() const { return unknownLines_; }
    const Ambiguities& candidates() const { return candidates_; }
    const std::unordered_set<commands::KeyChord>& chosen() const { return chosen_; }
    const std::string& query() const { return query_; }
    const std::optional<commands::CommandID>& captureTarget() const { return captureTarget_; }
    const std::optional<KeymapEditorMessage>& message() const { return message_; }
    const std::optional<commands::CommandID>& selection() const { return selection_; }
    bool listEngaged() const { return listEngaged_; }
    bool selectionChosenInList() const { return selectionChosenInList_; }
    bool captureFromList() const { return captureFromList_; }
    std::int64_t listFocusRequest() const { return listFocusRequest_; }
    bool discardedOnLeave() const { return discardedOnLeave_; }
    // The draft holds edits that leaving would lose.
    bool keepsUnsavedEdits() const { return draft_.isDirty() && !discardedOnLeave_; }
    bool canSave() const { return draft_.isDirty() || problem_.has_value(); }
    bool canResetToPreset() const { return fingerprint_.kind != KeymapFingerprint::Kind::missing; }

    // The view sets these directly.
    void setQuery(std::string query);
    void setListEngaged(bool engaged);
    void setCaptureTarget(std::optional<commands::CommandID> target);
    void setCaptureFromList(bool fromList);

    // The rows of the list; built once after each change of the draft, the search, the
    // candidates or the choices, and kept until the next one.
    const std::vector<KeymapEditorRow>& rows() const;
    // How often the rows were built.
    std::uint64_t rowBuilds() const { return rowBuilds_; }
    std::vector<std::string> bannerLines() const;
    Ambiguities openAmbiguities() const;

    void select(const std::optional<commands::CommandID>& id);
    void clickRow(const commands::CommandID& id, bool listHasFocus);
    void submitSearch();
    bool handleListKey(KeymapEditorListKey key);
    void captured(const commands::KeyChord& chord);
    void captureEnded(KeyCaptureEnd end);
    void chooseCandidate(const commands::CommandID& id, const commands::KeyChord& chord);
    void endCapture();
    void reconcileSelection(bool fallBackToFirstRow);
    void resetCommand(const commands::CommandID& id, bool fallBackToFirstRow);

    static Start start(const KeymapSnapshot& snapshot);
    void apply(Start start);
    // Reads the key map file now, through the hook the model was made with.
    KeymapSnapshot readSnapshot() const { return hooks_.readSnapshot(); }

    // Ends a capture and writes the draft; `completion` gets true when the key map was written.
    void save(Completion completion = {});
    // Writes the draft; asks when the file changed since it was read. Completes exactly once.
    void write(bool replaceForeign, Completion completion);
    // Asks when the draft is dirty, then resets to the preset.
    void resetToPreset();
    // Moves the file to the Trash and starts from the preset, without asking.
    void performResetToPreset();
    // `completion` gets true when leaving may go on; called exactly once.
    void requestLeave(Completion completion);
    void requestClose(std::function<void()> close);

    // The first rejection of the policy for binding the chord to the command.
    static std::optional<KeyChordFinding> rejection(const commands::KeyChord& chord, const commands::CommandID& command,
                                                    const commands::Keymap& keymap);
    // What a move to the Trash tells the user; none when nothing went there.
    static std::optional<KeymapEditorMessage> trashedMessage(const Landing& landing);
    // Shows a failure of the storage as the message.
    void report(const filekitcore::AnyError& error);

private:
    KeymapEditorModel(commands::CommandRegistry registry, Hooks hooks, filekitcore::MainQueue& mainQueue);

    // Every change of the draft goes through here: it clears `discardedOnLeave`.
    void changeDraft(const std::function<void(commands::KeymapDraft&)>& change);
    void setDraft(commands::KeymapDraft draft);
    void setFingerprint(KeymapFingerprint value);
    void setProblem(std::optional<KeymapProblem> value);
    void setUnknownLines(std::vector<commands::RawKeymapLine> value);
    void setCandidates(Ambiguities value);
    void setChosen(std::unordered_set<commands::KeyChord> value);
    void setMessage(std::optional<KeymapEditorMessage> value);
    void setSelection(std::optional<commands::CommandID> value);
    void setSelectionChosenInList(bool value);
    void setDiscardedOnLeave(bool value);
    void requestListFocus();
    void nextPass(std::function<void()> work);
    std::vector<std::string> problemBannerLines() const;
    bool hasRow(const commands::CommandID& id) const;
    const KeymapEditorRow* row(const commands::CommandID& id) const;
    void rowsChanged() { rowsValid_ = false; }

    std::unique_ptr<const commands::CommandRegistry> registry_;
    Hooks hooks_;
    filekitcore::MainQueue& mainQueue_;

    commands::KeymapDraft draft_;
    KeymapFingerprint fingerprint_;
    std::optional<KeymapProblem> problem_;
    std::vector<commands::RawKeymapLine> unknownLines_;
    Ambiguities candidates_;
    std::unordered_set<commands::KeyChord> chosen_;
    std::string query_;
    std::optional<commands::CommandID> captureTarget_;
    std::optional<KeymapEditorMessage> message_;
    std::optional<commands::CommandID> selection_;
    bool listEngaged_ = false;
    bool selectionChosenInList_ = false;
    bool captureFromList_ = false;
    std::int64_t listFocusRequest_ = 0;
    bool discardedOnLeave_ = false;

    mutable std::vector<KeymapEditorRow> rows_;
    mutable bool rowsValid_ = false;
    mutable std::uint64_t rowBuilds_ = 0;
    filekitcore::Observable<Field> changes_;
};

}  // namespace zorvik::appshell
