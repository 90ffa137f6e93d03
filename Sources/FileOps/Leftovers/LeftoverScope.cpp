#include "FileOps/Leftovers/LeftoverScope.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Leftovers/LeftoverPlaceholders.h"

namespace zorvik::fileops {

using filekitcore::PlaceholderTrail;
using filekitcore::TaskContext;

std::optional<LeftoverScope> LeftoverScope::current() { return TaskContext::current().value<LeftoverScope>(); }

TaskContext LeftoverScope::boundIn(const TaskContext& context) const {
    auto bound = context.withValue(*this);
    if (!ledger) return bound.withoutValue<PlaceholderTrail::Binding>();
    return bound.withValue(PlaceholderTrail::Binding{std::make_shared<LeftoverPlaceholders>(ledger)});
}

}  // namespace zorvik::fileops
