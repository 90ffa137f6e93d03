#pragma once
// The values that travel between the preview planner, the loaders and the views: how an entry
// is previewed, why it is not, the local copy a server file needs, a folder's summary and the
// figures of what a preview shows.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Text/TextDecoding.h"
#include "Preview/DelimitedTable.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zorvik::preview {

using Date = std::chrono::system_clock::time_point;

// Why the copy provider could not make a local copy; what it fails with.
struct RemoteCopyFailure final : filekitcore::ErrorOf<RemoteCopyFailure> {
    struct NotEnoughSpace {
        std::int64_t needed = 0;
        std::int64_t free = 0;
        bool operator==(const NotEnoughSpace&) const = default;
    };
    struct FileIsChanging {
        bool operator==(const FileIsChanging&) const = default;
    };
    struct LinkUnresolvable {
        bool operator==(const LinkUnresolvable&) const = default;
    };
    std::variant<NotEnoughSpace, FileIsChanging, LinkUnresolvable> value;

    RemoteCopyFailure(std::variant<NotEnoughSpace, FileIsChanging, LinkUnresolvable> v) : value(v) {}  // NOLINT
    static RemoteCopyFailure notEnoughSpace(std::int64_t needed, std::int64_t free) {
        return RemoteCopyFailure(NotEnoughSpace{needed, free});
    }
    static RemoteCopyFailure fileIsChanging() { return RemoteCopyFailure(FileIsChanging{}); }
    static RemoteCopyFailure linkUnresolvable() { return RemoteCopyFailure(LinkUnresolvable{}); }
    std::string describe() const override;
    bool operator==(const RemoteCopyFailure&) const = default;
};

// What the planner asks of its copy provider.
struct RemoteCopyNeed {
    // At most this many leading bytes are enough (text and hex).
    struct Head {
        std::int64_t maxBytes = 0;
        bool operator==(const Head&) const = default;
    };
    // The whole file; one larger than this is not previewed (platform viewers).
    struct Whole {
        std::int64_t maxBytes = 0;
        bool operator==(const Whole&) const = default;
    };
    std::variant<Head, Whole> value;

    static RemoteCopyNeed head(std::int64_t maxBytes) { return {Head{maxBytes}}; }
    static RemoteCopyNeed whole(std::int64_t maxBytes) { return {Whole{maxBytes}}; }
    bool operator==(const RemoteCopyNeed&) const = default;
};

// A local copy: its path (a local POSIX path, byte-exact) and the file's size on the server,
// which is larger than the copy when only a head was copied.
struct MaterializedCopy {
    std::string url;
    std::int64_t serverSize = 0;
    bool operator==(const MaterializedCopy&) const = default;
};

struct FolderInfo {
    std::string name;
    std::int64_t entryCount = 0;
    // The count does not cover every entry: entries were skipped, or the listing failed or ended early.
    bool countIsIncomplete = false;
    std::optional<Date> modified;
    // Left empty by the planner; the quick view fills it in.
    std::optional<std::string> volumeName;

    FolderInfo withVolumeName(std::optional<std::string> name) const;
    bool operator==(const FolderInfo&) const = default;
};

struct NoPreviewReason {
    // The number the file system reported, or EIO when the failure carried none.
    struct Unreadable {
        std::int32_t errnoValue = 0;
        bool operator==(const Unreadable&) const = default;
    };
    // A FIFO, socket or device; `kind` is one of "fifo", "socket", "blockDevice",
    // "characterDevice", "special".
    struct Special {
        std::string kind;
        bool operator==(const Special&) const = default;
    };
    struct RemoteCopy {
        RemoteCopyFailure failure;
        std::string name;
        bool operator==(const RemoteCopy&) const = default;
    };
    struct NoEntry {
        bool operator==(const NoEntry&) const = default;
    };
    struct LinkLoop {
        bool operator==(const LinkLoop&) const = default;
    };
    struct LinkTargetMissing {
        bool operator==(const LinkTargetMissing&) const = default;
    };
    struct Remote {
        bool operator==(const Remote&) const = default;
    };
    struct TooLargeForRemotePreview {
        bool operator==(const TooLargeForRemotePreview&) const = default;
    };
    struct InArchive {
        bool operator==(const InArchive&) const = default;
    };
    std::variant<Unreadable, Special, RemoteCopy, NoEntry, LinkLoop, LinkTargetMissing, Remote,
                 TooLargeForRemotePreview, InArchive>
        value;

    bool operator==(const NoPreviewReason&) const = default;
};

struct PreviewPlan {
    // A platform viewer shows the local file at `url`.
    struct QuickLook {
        std::string url;
        bool operator==(const QuickLook&) const = default;
    };
    struct Text {
        std::string url;
        filekitcore::TextEncodingVerdict verdict = filekitcore::TextEncodingVerdict::utf8;
        bool operator==(const Text&) const = default;
    };
    struct Hex {
        std::string url;
        bool operator==(const Hex&) const = default;
    };
    std::variant<QuickLook, Text, Hex, FolderInfo, NoPreviewReason> value;

    static PreviewPlan none(NoPreviewReason reason) { return {std::move(reason)}; }
    bool operator==(const PreviewPlan&) const = default;
};

struct PreviewDetails {
    struct Text {
        filekitcore::TextEncodingVerdict encoding = filekitcore::TextEncodingVerdict::utf8;
        bool latin1 = false;
        std::int64_t lines = 0;
        std::int64_t bytes = 0;
        bool truncated = false;
        std::int64_t cutLineCount = 0;
        bool operator==(const Text&) const = default;
    };
    struct Hex {
        std::int64_t bytes = 0;
        bool truncated = false;
        bool operator==(const Hex&) const = default;
    };
    struct Table {
        filekitcore::TextEncodingVerdict encoding = filekitcore::TextEncodingVerdict::utf8;
        bool latin1 = false;
        std::int64_t bytes = 0;
        bool fileTruncated = false;
        Delimiter delimiter = Delimiter::comma;
        std::int64_t columns = 0;
        std::int64_t shownRows = 0;
        std::optional<std::int64_t> totalRows;
        bool operator==(const Table&) const = default;
    };
    struct QuickLook {
        std::optional<std::string> typeDescription;
        std::optional<std::int64_t> bytes;
        bool operator==(const QuickLook&) const = default;
    };
    using Body = std::variant<Text, Hex, Table, QuickLook, FolderInfo, NoPreviewReason>;

    Body body;
    // Set when delimited text is shown as plain text because it is no table.
    std::optional<DelimitedParseFailure> tableFallback;
    // A progressive text preview shows its head while the rest is still loading.
    bool loadingRest = false;

    bool operator==(const PreviewDetails&) const = default;
};

}  // namespace zorvik::preview
