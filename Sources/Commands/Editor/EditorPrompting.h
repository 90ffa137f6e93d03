#pragma once
// The questions the text editor puts to the user, and the values they speak: leaving unsaved
// text, taking the other version, splitting a hard link, a refused save, where to save a copy,
// and the two recovery questions after a crash. Main thread only; each answer comes once, on the
// main thread.

#include "FileKitCore/Paths/FSPath.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace zorvik::commands {

struct LoadedFile;
struct EditorTextFormat;

enum class DirtyChoice : std::uint8_t { save, discard, cancel };
enum class RecoveryChoice : std::uint8_t { restore, discard, later };
enum class SaveRefusalAction : std::uint8_t { none, retry, saveCopy, reconnectAndSave };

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

// A crash copy of unsaved text: the file's path as stored, and the server it lies on.
struct EditorRecoverySnapshot {
    std::string path;
    std::optional<std::string> connectionName;
    bool operator==(const EditorRecoverySnapshot&) const = default;
};

// A crash copy that cannot be read.
struct DamagedRecovery {
    std::optional<std::chrono::system_clock::time_point> modified;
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
    virtual void report(const SaveRefusal& refusal, const std::string& name, const std::set<SaveRefusalAction>& offering,
                        std::function<void(SaveRefusalAction)> answer) = 0;
    // None: no copy is saved.
    virtual void chooseCopyDestination(const filekitcore::FSPath& suggested,
                                       std::function<void(std::optional<filekitcore::FSPath>)> answer) = 0;
    virtual void cancelOpenComparison() = 0;
};

class EditorRecoveryAsking {
public:
    virtual ~EditorRecoveryAsking() = default;
    virtual void askRecovery(const EditorRecoverySnapshot& snapshot, std::function<void(RecoveryChoice)> answer) = 0;
    virtual void askDamagedRecovery(const DamagedRecovery& damaged, std::function<void(RecoveryChoice)> answer) = 0;
};

}  // namespace zorvik::commands
