#include "FileOps/Leftovers/LeftoverScope.h"

#include "FileKitCore/Concurrency/TaskContext.h"

namespace zorvik::fileops {

std::optional<LeftoverScope> LeftoverScope::current() { return filekitcore::TaskContext::current().value<LeftoverScope>(); }

}  // namespace zorvik::fileops
