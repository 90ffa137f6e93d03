#pragma once
// The one write path for new file contents. Every byte goes to a hidden temporary beside the
// target; one commit step of the file system (rename or swap) puts the complete temporary in
// place. A failed write removes its temporary again, or reports it as left behind. A plain copy
// to a new name, where the file system can, writes into a file without a name in the target's
// folder instead, which the commit step links under the target's name.
//
// Stateless: all operations are static and reach the disk only through the FileSystem handed in.

#include "FileKitCore/FileSystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorvik::fileops {

class CommitEngine {
public:
    // Runs once the temporary is complete, before the commit; an error abandons the write.
    using BeforeCommit = std::function<filekitcore::FSResult<void>(const filekitcore::FSPath& temp)>;
    // Told the path of a temporary that could not be removed after a failure.
    using TempLeftBehind = std::function<void(const filekitcore::FSPath& temp)>;
    // How an overwrite keeps the version it displaces: the finished temporary first takes the
    // name the previous version is to keep (`stage`: that name, or none to commit as without),
    // the exchange then puts the previous version there (`kept`), or, when it does not happen,
    // the temporary gets its own name back (`unstage`). No step lies between the exchange and
    // the backup's name.
    struct KeepDisplaced {
        std::function<std::optional<filekitcore::FSPath>(const filekitcore::FSPath& temp)> stage;
        std::function<void(const filekitcore::FSPath& staged)> kept;
        std::function<void(const filekitcore::FSPath& staged, const filekitcore::FSPath& temp)> unstage;
        explicit operator bool() const { return static_cast<bool>(stage); }
    };

    static constexpr std::string_view tempSuffix = ".tmp";
    static constexpr std::size_t writeChunkSize = 1'048'576;
    static constexpr std::uint16_t bytesTempPermissions = 0600;
    static constexpr int writeAttempts = 3;

    // A fresh temporary beside `target` (in the root when the target has no parent).
    static filekitcore::FSPath tempName(const filekitcore::FSPath& target);
    // A fresh temporary leaf name for `folder`: the job form when the current leftover scope's
    // job covers the folder, else ".zorv-" + 16 hex digits of a random UUID + ".tmp".
    static std::string tempLeafName(const filekitcore::FSPath& folder);
    // ".zorv-" + token in 16 lower-case hex digits + "-" + 16 random lower-case hex digits + ".tmp".
    static std::string jobTempName(std::uint64_t token);
    // Whether `name` is a job temporary leaf name of exactly this token.
    static bool isJobTempName(std::string_view name, std::uint64_t token);
    // 64 bits from the system's random source; the random part of hidden names.
    static std::uint64_t randomBits();
    // `value` as 16 zero-padded lower-case hexadecimal digits.
    static std::string hex16(std::uint64_t value);

    // Commits a finished temporary to `target`; with `keepDisplaced`, an overwrite exchanges it
    // with the target where the volume can and keeps the previous version as those steps say.
    static filekitcore::FSResult<void> commit(const filekitcore::FSPath& temp, const filekitcore::FSPath& target,
                                              filekitcore::FileSystem& fs, filekitcore::CommitMode mode,
                                              filekitcore::Durability durability,
                                              const KeepDisplaced& keepDisplaced = {});

    // Copies (or clones, when `clone` and the volume can) `source` into a temporary and commits
    // it to `target`. True when the contents were cloned. With `keepDisplaced`, an overwrite
    // exchanges the temporary with the target where the volume can, and hands the displaced
    // previous version over instead of removing it; elsewhere it commits as without.
    static filekitcore::FSResult<bool> writeFile(const filekitcore::FSPath& source, const filekitcore::FSPath& target,
                                                 filekitcore::FileSystem& fs, filekitcore::CommitMode mode,
                                                 filekitcore::Durability durability, bool clone,
                                                 const filekitcore::ProgressCallback& progress = {},
                                                 const BeforeCommit& beforeCommit = {},
                                                 const TempLeftBehind& tempLeftBehind = {},
                                                 const KeepDisplaced& keepDisplaced = {});

    // Writes `data` into a temporary (mode 0600, modified now) and commits it to `target`.
    static filekitcore::FSResult<void> writeBytes(std::span<const std::uint8_t> data, const filekitcore::FSPath& target,
                                                  filekitcore::FileSystem& fs, filekitcore::CommitMode mode,
                                                  std::optional<filekitcore::TransferAdoption> adoption,
                                                  filekitcore::Durability durability,
                                                  const BeforeCommit& beforeCommit = {},
                                                  const TempLeftBehind& tempLeftBehind = {});

private:
    static filekitcore::FSResult<bool> cloneIntoTemp(const filekitcore::FSPath& source, const filekitcore::FSPath& temp,
                                                     filekitcore::FileSystem& fs);
    static void cleanUp(const filekitcore::FSPath& temp, const filekitcore::AnyError& failure,
                        filekitcore::FileSystem& fs, const TempLeftBehind& tempLeftBehind);
};

}  // namespace zorvik::fileops
