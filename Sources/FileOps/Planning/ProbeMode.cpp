#include "FileOps/Planning/ProbeMode.h"

#include "FileKitCore/FileSystem.h"

#include <cerrno>

namespace zorvik::fileops {

std::expected<LookUpOutcome, filekitcore::AnyError> lookUp(const filekitcore::FSPath& path,
                                                           filekitcore::FileSystem& fs) {
    auto item = fs.stat(path);
    if (item) return LookUpOutcome::present();
    switch (item.error().errnoValue().value_or(0)) {
        case ENOENT:
            return LookUpOutcome::absent();
        case EPERM:
        case EACCES:
            return LookUpOutcome::denied(*item.error().errnoValue());
        default:
            return std::unexpected(item.error());
    }
}

}  // namespace zorvik::fileops
