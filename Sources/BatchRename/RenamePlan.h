#pragma once
// The values between the batch rename store and the planner: what is to be renamed, what a folder
// already holds, and the plan with its rows, verdicts and rename steps.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::batchrename {

// Paths as keys by their exact bytes: two entries whose names differ only in their Unicode
// normalisation are two entries here.
struct ExactPathHash {
    std::size_t operator()(const filekitcore::FSPath& path) const noexcept {
        return std::hash<filekitcore::FSPath::SpellingKey>{}(path.spellingKey());
    }
};
struct ExactPathEqual {
    bool operator()(const filekitcore::FSPath& a, const filekitcore::FSPath& b) const { return a.sameSpelling(b); }
};
template <class Value>
using ExactPathMap = std::unordered_map<filekitcore::FSPath, Value, ExactPathHash, ExactPathEqual>;

struct RenameInput {
    filekitcore::FSPath path;
    filekitcore::FileKind kind = filekitcore::FileKind::file;
    filekitcore::FileTimestamp modified;

    // The last component; empty for a path without components.
    std::string name() const;
    // The parent; a path without parent is its own folder (its root).
    filekitcore::FSPath folder() const;

    bool operator==(const RenameInput&) const = default;
};

// The names one listing found in a folder. Names are bytes: on a folder that does not fold case
// a name matches only its exact spelling (a folder may hold a precomposed and a decomposed "é"
// as two entries); on one that folds case names match by their folding key.
class FolderNames {
public:
    FolderNames(std::unordered_set<std::string> names, bool foldsCase, bool isComplete);

    // NFC, then locale-independent case folding.
    static std::string folded(std::string_view name);
    bool contains(std::string_view name) const;

    const std::unordered_set<std::string>& names() const { return names_; }
    bool foldsCase() const { return foldsCase_; }
    bool isComplete() const { return isComplete_; }
    // The folding keys of the names when the folder folds case; empty otherwise.
    const std::unordered_set<std::string>& foldedNames() const { return foldedNames_; }

    bool operator==(const FolderNames&) const = default;

private:
    std::unordered_set<std::string> names_;
    bool foldsCase_ = false;
    bool isComplete_ = true;
    std::unordered_set<std::string> foldedNames_;
};

struct RenamePlan {
    enum class Reason : std::uint8_t {
        empty,
        separator,
        nul,
        dotOrDotDot,
        tooLong,  // over 255 UTF-16 code units or 255 bytes
        internalName,
        intermediateUnavailable,
    };

    struct Status {
        enum class Kind : std::uint8_t {
            unchanged,
            ok,
            manual,
            chain,
            invalid,
            collidesExternal,
            collidesInternal,
            folderUnreadable,
        };
        Kind kind = Kind::unchanged;
        std::optional<Reason> reason;  // invalid only

        static Status of(Kind kind) { return {kind, std::nullopt}; }
        static Status invalid(Reason reason) { return {Kind::invalid, reason}; }

        bool isBlocking() const {
            return kind == Kind::invalid || kind == Kind::collidesExternal || kind == Kind::collidesInternal ||
                   kind == Kind::folderUnreadable;
        }
        bool isChanging() const { return kind != Kind::unchanged; }
        bool operator==(const Status&) const = default;
    };

    struct Row {
        RenameInput input;
        std::string newName;
        Status status;
        bool hasUnknownPlaceholder = false;
        bool operator==(const Row&) const = default;
    };

    struct Step {
        filekitcore::FSPath from;
        filekitcore::FSPath to;
        bool isIntermediate = false;
        bool operator==(const Step&) const = default;
    };

    std::vector<Row> rows;
    std::vector<Step> steps;  // empty unless canStart
    bool canStart = false;
    bool hasIncompleteFolder = false;

    // Rows that are ok, manual or chain.
    std::size_t changingRows() const;
    std::size_t blockingRows() const;

    bool operator==(const RenamePlan&) const = default;
};

}  // namespace zorvik::batchrename
