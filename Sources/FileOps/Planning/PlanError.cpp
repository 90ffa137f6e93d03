#include "FileOps/Planning/PlanError.h"

namespace zorvik::fileops {

std::string PlanError::describe() const {
    switch (kind) {
        case Kind::trashUnavailable:
            return "plan: no trash on the source's volume";
        case Kind::targetInsideSource:
            return "plan: target inside a source";
        case Kind::notPlannedFromSources:
            return "plan: kind not planned from sources";
        case Kind::staleListing:
            return "plan: stale listing";
    }
    return "plan";
}

}  // namespace zorvik::fileops
