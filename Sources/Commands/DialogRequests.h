#pragma once
// The questions and messages that commands and jobs put to the user, and their answers: plain
// values that travel through the dialog presenter.

#include "FileKitCore/Operations/Conflict.h"
#include "FileKitCore/Operations/ConflictKind.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Operations/UndoTier.h"
#include "FileKitCore/Operations/Verdict.h"
#include "FileOps/Planning/AttentionReason.h"
#include "FileOps/Planning/OperationPlan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::commands {

struct ConfirmRequest {
    std::string title;
    std::string message;
    bool destructive = false;                 // the proceed button takes the destructive role
    std::optional<std::string> proceedTitle;  // absent: the presenter's standard label
    bool showsCancelKey = false;

    bool operator==(const ConfirmRequest&) const = default;
};

struct NameRequest {
    enum class Purpose : std::uint8_t { newFolder, rename, newFile };

    std::string title;
    std::string initial;
    Purpose purpose = Purpose::newFolder;

    // Without a purpose: `rename` when there is an initial text, `newFolder` when it is empty.
    NameRequest(std::string title, std::string initial, std::optional<Purpose> purpose = std::nullopt);

    bool operator==(const NameRequest&) const = default;
};

struct PatternRequest {
    bool adding = true;  // marks are to be added (else removed)
    bool operator==(const PatternRequest&) const = default;
};

struct PatternAnswer {
    std::string pattern;
    bool includeDirectories = false;
    bool operator==(const PatternAnswer&) const = default;
};

struct AttentionItem {
    filekitcore::FSPath source;
    filekitcore::FSPath target;
    fileops::AttentionReason reason;
    bool operator==(const AttentionItem&) const = default;
};

enum class ConflictNotice : std::uint8_t {
    overwriteRefused,     // the target server cannot replace files safely: only new files are copied
    timesInWholeSeconds,  // times are compared in whole seconds with a 2-second tolerance
};

struct ConflictRequest {
    std::optional<fileops::OperationPlan> plan;
    std::vector<filekitcore::Conflict> open;
    std::vector<AttentionItem> attention;
    std::unordered_map<filekitcore::ConflictKind, std::vector<filekitcore::Verdict>> offeredPerRow;
    std::unordered_map<filekitcore::ConflictKind, std::vector<filekitcore::Verdict>> offeredPerKind;
    filekitcore::UndoTier tier = filekitcore::UndoTier::none;
    std::vector<ConflictNotice> notices;
};

struct ConflictAnswer {
    struct Resolved {
        std::unordered_map<filekitcore::ConflictKind, filekitcore::Verdict> perKind;
        std::unordered_map<filekitcore::Conflict, filekitcore::Verdict> perRow;
        std::unordered_set<filekitcore::FSPath> retryAttention;  // source paths of items to retry
        bool unattended = false;
        bool operator==(const Resolved&) const = default;
    };

    std::optional<Resolved> resolved;  // none: the user cancelled

    static ConflictAnswer cancelled() { return {}; }
    bool isCancelled() const { return !resolved.has_value(); }
    bool operator==(const ConflictAnswer&) const = default;
};

// An error to show: the headline, then the path, the reason for the error number and the hint.
struct PresentedError {
    std::string title;
    std::optional<std::int32_t> errnoValue;
    std::optional<filekitcore::FSPath> path;
    std::optional<std::string> hint;

    bool operator==(const PresentedError&) const = default;
};

}  // namespace zorvik::commands
