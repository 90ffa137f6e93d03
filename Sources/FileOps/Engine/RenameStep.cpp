#include "FileOps/Engine/RenameStep.h"

#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "FileOps/Engine/CommitEngine.h"
#include "FileOps/Engine/IntermediateRecords.h"
#include "FileOps/Leftovers/LeftoverEntry.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"

#include <fmt/format.h>

#include <cerrno>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::FileSystem;
using filekitcore::FSPath;
using filekitcore::FSResult;
using filekitcore::WriteError;

std::string RenameStepError::describe() const {
    return fmt::format("rename stranded under its intermediate name (errno {})", code ? *code : 0);
}

namespace {

void removeRecord(const std::optional<EntryRecord>& record) {
    if (!record) return;
    if (const auto scope = LeftoverScope::current(); scope && scope->ledger) scope->ledger->remove(*record);
}

// The rename only changes letter case or normalisation within one folder.
bool isCaseOnlyRename(const FSPath& from, const FSPath& to) {
    if (from == to || from.parent() != to.parent()) return false;
    const auto a = from.lastComponent(), b = to.lastComponent();
    if (!a || !b) return false;
    return filekitcore::unicode::canonicallyEqual(filekitcore::unicode::lowercased(*a),
                                                  filekitcore::unicode::lowercased(*b));
}

FSResult<void> relocateThroughIntermediate(const FSPath& from, const FSPath& to, FileSystem& fs) {
    const FSPath intermediate = RenameStep::intermediateName(from.parent().value_or(from.root()));
    const auto record = RenameStep::recordIntermediate(intermediate, from, fs);

    if (auto first = fs.relocate(from, intermediate); !first) {
        const auto code = first.error().errnoValue();
        if (RenameStep::isClearRefusal(code) || code == ENOENT || code == EEXIST) removeRecord(record);
        return first;
    }
    auto second = fs.relocate(intermediate, to);
    if (second) {
        removeRecord(record);
        return second;
    }
    if (fs.relocate(intermediate, from)) {
        removeRecord(record);
        return second;
    }
    return std::unexpected(AnyError(RenameStepError::stranded(intermediate, second.error().errnoValue())));
}

}  // namespace

FSResult<void> RenameStep::relocate(const FSPath& from, const FSPath& to, FileSystem& fs) {
    auto direct = fs.relocate(from, to);
    if (direct) return direct;
    const auto* write = direct.error().as<WriteError>();
    if (write == nullptr || write->kind != WriteError::Kind::posix || write->code != EINVAL ||
        !isCaseOnlyRename(from, to))
        return direct;
    return relocateThroughIntermediate(from, to, fs);
}

FSPath RenameStep::intermediateName(const FSPath& folder) {
    return folder.appending(std::string(filekitcore::EntryNameRules::intermediateRenamePrefix) +
                            CommitEngine::hex16(CommitEngine::randomBits()) + std::string(CommitEngine::tempSuffix));
}

std::optional<EntryRecord> RenameStep::recordIntermediate(const FSPath& intermediate, const FSPath& source,
                                                          FileSystem& fs) {
    const auto scope = LeftoverScope::current();
    if (!scope || !scope->ledger) return std::nullopt;
    auto item = fs.stat(source);
    if (!item) return std::nullopt;
    return recordIntermediate(intermediate, source, *item, fs);
}

std::optional<EntryRecord> RenameStep::recordIntermediate(const FSPath& intermediate, const FSPath& source,
                                                          const filekitcore::FileItem& current, FileSystem& fs) {
    const auto scope = LeftoverScope::current();
    if (!scope || !scope->ledger) return std::nullopt;
    if (const auto ahead = IntermediateRecords::current(); ahead && ahead->claim(intermediate, source, current, fs))
        return std::nullopt;
    auto location = scope->ledger->volumes().key(intermediate);
    if (!location) return std::nullopt;
    const LeftoverEntry entry{LeftoverKind::rn, std::move(*location), source.lastComponent(),
                              filekitcore::EntryIdentity::of(current), scope->ledger->owner(), false, std::nullopt};
    auto record = scope->ledger->record(entry, std::nullopt);
    if (!record) return std::nullopt;
    return std::move(*record);
}

void RenameStep::releaseIntermediate(const FSPath& intermediate) {
    const auto scope = LeftoverScope::current();
    if (!scope || !scope->ledger) return;
    if (const auto ahead = IntermediateRecords::current(); ahead && ahead->release(intermediate)) return;
    if (auto record = scope->ledger->ownRecord(LeftoverKind::rn, intermediate)) scope->ledger->remove(*record);
}

bool RenameStep::isClearRefusal(std::optional<std::int32_t> code) {
    if (!code) return false;
    switch (*code) {
        case EPERM:
        case EACCES:
        case EXDEV:
        case ENOTDIR:
        case EISDIR:
        case EINVAL:
        case ENOSPC:
        case EROFS:
        case ENOTSUP:
        case ELOOP:
        case ENAMETOOLONG:
        case EDQUOT:
            return true;
        default:
            return false;
    }
}

}  // namespace zorvik::fileops
