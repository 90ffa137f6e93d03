#include "Commands/CompareEngine/FolderComparer.h"

#include "Commands/CommandServices.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Paths/FSPath.h"
#include "Platform/FileSystemTypes.h"

#include <memory>
#include <optional>
#include <string>

namespace zorvik::commands {

using filekitcore::FSPath;
using filekitcore::TimestampRule;

namespace {

// The file-system type of the root's volume; none when the resolver gave no answer in time or
// the caller stopped first.
std::optional<std::string> fsTypeName(VolumeResolver& volumes, const FSPath& root, std::stop_token stop) {
    auto answer = std::make_shared<filekitcore::OneShot<std::optional<std::string>>>();
    std::stop_callback onStop(stop, [answer] { answer->resume(std::nullopt); });
    volumes.fsTypeName(root, [answer](std::string type) { answer->resume(std::move(type)); });
    return answer->waitFor(FolderComparer::volumeAnswerLimit).value_or(std::nullopt);
}

bool onFatVolume(VolumeResolver& volumes, const FSPath& root, std::stop_token stop) {
    const std::optional<std::string> type = fsTypeName(volumes, root, stop);
    return type && platform::isFatFileSystemType(*type);
}

}  // namespace

TimestampRule FolderComparer::timestampRule(const FSPath& left, const FSPath& right, VolumeResolver* volumes,
                                            std::stop_token stop) {
    const TimestampRule between = TimestampRule::between(left.endpoint(), right.endpoint());
    if (between != TimestampRule::exact()) return between;
    if (volumes == nullptr || stop.stop_requested()) return TimestampRule::compareLocal();
    if (onFatVolume(*volumes, left, stop)) return TimestampRule::coarse();
    if (stop.stop_requested()) return TimestampRule::compareLocal();
    if (onFatVolume(*volumes, right, stop)) return TimestampRule::coarse();
    return TimestampRule::compareLocal();
}

}  // namespace zorvik::commands
