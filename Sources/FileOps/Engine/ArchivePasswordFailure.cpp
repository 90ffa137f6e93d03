#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Extraction/ArchiveExtractTypes.h"

namespace zorvik::fileops::ExecutionEngine {

bool isPasswordFailure(const filekitcore::AnyError& error) {
    if (const auto* left = error.as<ArchiveServerTempLeftBehind>()) return isPasswordFailure(left->underlying);
    const auto* failure = error.as<ArchiveExtractFailure>();
    if (failure == nullptr) return false;
    using Kind = filekitcore::ArchiveExtractFinding::Kind;
    return failure->finding.kind() == Kind::tampered || failure->finding.kind() == Kind::wrongPassword;
}

}  // namespace zorvik::fileops::ExecutionEngine
