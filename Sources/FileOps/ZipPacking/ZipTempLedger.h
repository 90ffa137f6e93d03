#pragma once
// One small record file per temporary file of the packer that may outlive its process, written
// before the temporary exists, and the sweep at launch that removes the temporaries of processes
// that no longer run. Records are named "<pid>-<UUID>.zip-temp" and hold the temporary's absolute
// path. The folder is made 0700 and must be the user's own; the sweep trusts only the user's own
// records and removes only the user's own regular files that carry a packer temporary name.

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

namespace zorvik::fileops {

class ZipTempLedger {
public:
    struct Record {
        std::filesystem::path file;
        bool operator==(const Record&) const = default;
    };

    static constexpr std::string_view recordSuffix = ".zip-temp";
    static constexpr std::int64_t maxRecordBytes = 65'535;
    static constexpr std::int64_t unreachableAgeSeconds = 2'592'000;  // 30 days

    explicit ZipTempLedger(std::filesystem::path root) : root_(std::move(root)) {}
    const std::filesystem::path& root() const { return root_; }

    // Fails with ZipPackError::write for the record file, with the folder's error otherwise.
    std::expected<Record, filekitcore::AnyError> record(const std::filesystem::path& temp, std::int32_t pid) const;
    // Deletes the record file; a failure is ignored.
    static void clear(const Record& record);
    // Never fails; an unlistable folder ends it silently.
    static void sweep(const std::filesystem::path& root);

    bool operator==(const ZipTempLedger&) const = default;

private:
    std::filesystem::path root_;
};

// The folder in which ZIP jobs for server targets are built, and whose "Ledger" holds the temp ledger.
namespace ZipStaging {
// The ledger folder of a ZIP staging folder.
inline std::filesystem::path ledgerRoot(const std::filesystem::path& staging) { return staging / "Ledger"; }
// "ZipStage" in the application's cache folder; none without a home folder.
std::optional<std::filesystem::path> defaultRoot();
// Creates the folder (and the missing ones above it) 0700; it must be a real folder of the user's
// that no one else may enter.
std::expected<std::filesystem::path, filekitcore::AnyError> prepare(const std::filesystem::path& root);
}  // namespace ZipStaging

}  // namespace zorvik::fileops
