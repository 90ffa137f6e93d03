#pragma once
// The questions the text editor puts to the user, and the values they speak: leaving unsaved
// text, taking the other version, splitting a hard link, a refused save, where to save a copy,
// and the two recovery questions after a crash. Main thread only; each answer comes once, on the
// main thread.

#include "Commands/Editor/EditorBinding.h"
#include "Commands/Editor/EditorTextFormat.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace zorvik::filekitcore {
struct DecodingError;
}

namespace zorvik::commands {

struct LoadedFile;

enum class DirtyChoice : std::uint8_t { save, discard, cancel };
enum class RecoveryChoice : std::uint8_t { restore, discard, later };
enum class SaveRefusalAction : std::uint8_t { none, retry, saveCopy, reconnectAndSave };

struct SaveRefusalActions {
    // Every action a refusal can offer: retry, a copy elsewhere, reconnect and save. `none` is
    // never offered; it is the answer of a user who only acknowledged the refusal.
    static const std::set<SaveRefusalAction>& everything();
};

struct ConflictDecision {
    enum class Kind : std::uint8_t { merged, saveMine, takeTheirs, saveMineAsCopy, cancel };
    Kind kind = Kind::cancel;
    std::string merged;  // the merged text, for `merged` only

    static ConflictDecision cancel() { return {}; }
    bool operator==(const ConflictDecision&) const = default;
};

// Why a save did not happen.
struct SaveRefusal {
    enum class Kind : std::uint8_t {
        disconnected, failed, notWritable, folderNotWritable, noAtomicRename, needsHardLinkConfirmation
    };
    Kind kind = Kind::failed;
    std::optional<std::string> leftover;  // disconnected: what was left on the server, if anything
    std::string text;                     // failed: the reason

    bool operator==(const SaveRefusal&) const = default;
};

// A crash copy of unsaved text, as the recovery folder keeps it: one per editor binding.
struct EditorRecoverySnapshot {
    filekitcore::Uuid id{};  // the editor binding; names the file
    // The edited file's path on its endpoint ("/" separated), exact bytes; on a server, the path there.
    std::string path{};
    std::optional<std::string> connectionName{};  // the server's display name; none for a local file
    std::string text{};
    EditorTextFormat format{};
    std::optional<FileIdentity> base{};  // the file as last loaded or saved
    std::chrono::system_clock::time_point written{};
    std::optional<std::string> accountDigest{};  // digest(account) of the server account, when known

    bool isServer() const { return connectionName.has_value(); }

    // SHA-256 of the account text's bytes as 64 lowercase hexadecimal digits.
    static std::string digest(std::string_view account);

    // The stored JSON object: sorted keys, absent values left out, dates in whole UTC seconds.
    // A path that is not UTF-8 is written in its display form under "path" and byte-exact as
    // Base64 under "pathBytes", which a reader prefers. Other text that is not UTF-8 makes the
    // JSON fail to dump.
    nlohmann::json encode() const;
    // Missing keys and null values mean absent; unknown keys are ignored.
    static std::expected<EditorRecoverySnapshot, filekitcore::DecodingError> decode(const nlohmann::json& json);

    bool operator==(const EditorRecoverySnapshot&) const = default;
};

// A crash copy that cannot be read.
struct DamagedRecovery {
    filekitcore::Uuid id{};  // from the file name
    std::optional<std::chrono::system_clock::time_point> modified{};  // none when unknown
    bool operator==(const DamagedRecovery&) const = default;
};

class EditorPrompting {
public:
    virtual ~EditorPrompting() = default;
    virtual void askUnsaved(const std::string& name, std::function<void(DirtyChoice)> answer) = 0;
    virtual void confirmTakeTheirs(const std::string& name, std::function<void(bool)> answer) = 0;
    virtual void confirmHardLinkSplit(const std::string& name, std::function<void(bool)> answer) = 0;
    virtual void showConflict(const std::string& mine, const LoadedFile* theirs, const EditorTextFormat& format,
                              std::function<void(ConflictDecision)> answer) = 0;
    // Answers one of the offered actions, or `none` when the user only acknowledged the refusal.
    virtual void report(const SaveRefusal& refusal, const std::string& name, const std::set<SaveRefusalAction>& offering,
                        std::function<void(SaveRefusalAction)> answer) = 0;
    // The same with every action offered.
    void report(const SaveRefusal& refusal, const std::string& name, std::function<void(SaveRefusalAction)> answer) {
        report(refusal, name, SaveRefusalActions::everything(), std::move(answer));
    }
    // None: no copy is saved.
    virtual void chooseCopyDestination(const filekitcore::FSPath& suggested,
                                       std::function<void(std::optional<filekitcore::FSPath>)> answer) = 0;
    // Closes an open conflict comparison, so that the save waiting for its decision can end.
    virtual void cancelOpenComparison() {}
};

class EditorRecoveryAsking {
public:
    virtual ~EditorRecoveryAsking() = default;
    virtual void askRecovery(const EditorRecoverySnapshot& snapshot, std::function<void(RecoveryChoice)> answer) = 0;
    // Only `discard` has an effect. Without a question of its own the file stays: `later`.
    virtual void askDamagedRecovery(const DamagedRecovery&, std::function<void(RecoveryChoice)> answer) {
        answer(RecoveryChoice::later);
    }
};

}  // namespace zorvik::commands
