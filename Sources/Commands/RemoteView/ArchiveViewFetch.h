#pragma once
// View copies of archive entries: which entries may ever be viewed, whether the quick view and
// the editor may read an entry straight from its archive, and the fetch that re-checks archives
// staged from servers, asks before large extractions, obtains pass phrases and makes or reuses
// the copies; for one entry also the opening of its copy with the default application.
//
// Main thread only; answers come back on the main thread, once, unless the window is gone.

#include "Commands/Archives/ArchiveTransferTexts.h"
#include "Commands/RemoteView/RemoteViewText.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::archivefs {
enum class ArchiveFormat : std::uint8_t;
struct ArchiveIndexEntry;
struct ArchiveLimits;
}  // namespace zorvik::archivefs

namespace zorvik::commands {

struct RunnerEnvironment;

namespace ArchiveViewFetch {

using Block = ArchiveViewText::Block;
// Each path with the local path of its view copy, in the order asked.
using Copies = std::vector<std::pair<filekitcore::FSPath, std::string>>;

// Entries declaring less than this may be read straight from the archive; from this size on the
// fetch asks before unpacking.
inline constexpr std::int64_t followLimit = 104'857'600;

bool follows(archivefs::ArchiveFormat format, bool isSolid, std::optional<std::int64_t> declaredSize);
std::optional<Block> block(const archivefs::ArchiveIndexEntry& entry);
std::optional<std::int64_t> unknownSizeEstimate(const archivefs::ArchiveIndexEntry& entry,
                                                const archivefs::ArchiveLimits& limits,
                                                std::optional<archivefs::ArchiveFormat> format,
                                                std::optional<std::int64_t> archiveBytes);

// None when the fetch was refused, declined or failed (the status line says why, unless the
// user caused it). With `holding` every copy handed back is pinned in the cache.
void fetchCopies(const RunnerEnvironment& env, std::vector<filekitcore::FSPath> paths, bool holding,
                 ArchivePasswordPurpose purpose, std::function<void(std::optional<Copies>)> done);
// The entry's copy, given to its default application; the pin stays while that worked.
void openInDefaultApp(const filekitcore::FSPath& entry, const RunnerEnvironment& env, std::function<void()> done = {});

}  // namespace ArchiveViewFetch

}  // namespace zorvik::commands
