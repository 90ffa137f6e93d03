#include "Commands/DialogRequests.h"

namespace zorvik::commands {

NameRequest::NameRequest(std::string t, std::string i, std::optional<Purpose> p)
    : title(std::move(t)), initial(std::move(i)) {
    purpose = p ? *p : (initial.empty() ? Purpose::newFolder : Purpose::rename);
}

}  // namespace zorvik::commands
