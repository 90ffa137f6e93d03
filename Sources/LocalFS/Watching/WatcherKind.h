#pragma once
// The mechanism a folder watch settled on.

#include <cstdint>

namespace zorvik::localfs {

// eventStream: the folder and its direct subfolders watched through kernel file events.
// polling: the folder's entries compared at an interval.
// singleFolder: kernel events of the folder alone, with a slow poll beside it.
enum class WatcherKind : std::uint8_t { eventStream, polling, singleFolder };

}  // namespace zorvik::localfs
