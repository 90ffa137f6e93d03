#include "FileKitCore/Operations/PlaceholderTrail.h"

#include "FileKitCore/Concurrency/TaskContext.h"

namespace zorvik::filekitcore {

std::shared_ptr<PlaceholderTrail> PlaceholderTrail::current() {
    auto binding = TaskContext::current().value<Binding>();
    return binding ? binding->trail : nullptr;
}

}  // namespace zorvik::filekitcore
