#pragma once
// The folder comparison engine. So far: the time rule of a comparison, which decides whether two
// modification times count as the same.

#include "FileKitCore/TimestampRule.h"

#include <chrono>
#include <stop_token>

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::commands {

class VolumeResolver;

class FolderComparer {
public:
    // How long the volume resolver may take for one root before the local rule is taken.
    static constexpr std::chrono::seconds volumeAnswerLimit{5};

    // A 2-second window when either root is on a server or inside an archive; for two local
    // roots `coarse` when either lies on a FAT file system (the left one asked first, the right
    // one only when the left is not), else `compareLocal`, which is also the answer without a
    // resolver, when the resolver does not answer in time, and when `stop` is requested.
    // Blocks while the resolver answers: never call it on the main thread.
    static filekitcore::TimestampRule timestampRule(const filekitcore::FSPath& left, const filekitcore::FSPath& right,
                                                    VolumeResolver* volumes, std::stop_token stop);
};

}  // namespace zorvik::commands
