#include "FileKitCore/Remote/NetShareLimits.h"

namespace zorvik::filekitcore {

NetShareLimits NetShareLimits::active() {
    static const NetShareLimits limits = standard();
    return limits;
}

}  // namespace zorvik::filekitcore
