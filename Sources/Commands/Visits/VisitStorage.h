#pragma once
// The file of the visited-folders history, visits.json in the application's own folder.
//
// All operations block on the disk: callers run them on a worker thread. The file is replaced
// through a complete temporary file beside it (".visits.json.<UUID>.tmp", created exclusively,
// flushed, renamed over the file), so a reader sees the old or the new file, never a partial one.

#include "FileKitCore/AnyError.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {

// One visited folder: its canonical absolute path text, how often and when it was last counted.
struct Visit {
    std::string path;
    std::int64_t count = 1;
    std::chrono::system_clock::time_point last;

    bool operator==(const Visit&) const = default;
};

class VisitStorage {
public:
    static constexpr std::string_view fileName = "visits.json";
    static constexpr std::int64_t formatVersion = 1;
    // Temporary files at least this old are swept by a read.
    static constexpr std::int64_t staleTempAge = 60;

    struct ReadResult {
        enum class Kind { visits, missing, broken, unreadable };
        Kind kind = Kind::missing;
        std::vector<Visit> visits;  // only for `visits`, in file order

        static ReadResult of(std::vector<Visit> list) { return {Kind::visits, std::move(list)}; }
        static ReadResult missing() { return {Kind::missing, {}}; }
        static ReadResult broken() { return {Kind::broken, {}}; }
        static ReadResult unreadable() { return {Kind::unreadable, {}}; }
        bool operator==(const ReadResult&) const = default;
    };

    // The file in the application's folder inside `baseDirectory` (the user's data folder).
    explicit VisitStorage(const std::filesystem::path& baseDirectory);

    std::filesystem::path fileURL;
    // Called just before the file is opened for reading.
    std::function<void()> readProbe = [] {};
    // Called with the complete temporary file and the final file just before the rename.
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> beforeRename =
        [](const std::filesystem::path&, const std::filesystem::path&) {};

    // Sweeps temporary files at least a minute old, then reads and validates the file. Never fails.
    ReadResult read() const;
    // The visits of a valid file; an empty list for any other outcome.
    std::vector<Visit> load() const;
    // Writes version 1 and the visits, in the given order, over the file.
    std::expected<void, filekitcore::AnyError> save(const std::vector<Visit>& visits) const;
    // Sweeps every temporary file, then removes the file; a missing file is success.
    std::expected<void, filekitcore::AnyError> remove() const;

    // The pretty-printed file with sorted keys, dates in whole seconds UTC ("2025-03-01T10:15:00Z").
    static std::expected<std::string, filekitcore::AnyError> encode(const std::vector<Visit>& visits);
    // The visits of a valid file, none when the bytes are not a valid visits file.
    static std::optional<std::vector<Visit>> decode(std::string_view bytes);

    // ".visits.json." + an upper-case UUID + ".tmp".
    static std::string temporaryName();
    // Removes the regular files beside `file` named like its temporaries: all of them without an
    // age limit, else those whose modification time is at least `olderThan` seconds away from `now`.
    static void removeOwnTemps(const std::filesystem::path& file, std::optional<std::int64_t> olderThan,
                               std::time_t now);
};

}  // namespace zorvik::commands
