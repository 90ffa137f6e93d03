#include "Commands/CompareEngine/CompareRules.h"

#include "Commands/ContentTypeService.h"

namespace zorvik::commands {

using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::TimestampRule;
using Kind = CompareState::Kind;

CompareState CompareRules::state(const std::optional<FileItem>& left, const std::optional<FileItem>& right,
                                 const TimestampRule& rule, std::optional<bool> contentEqual) {
    if (!left) return right ? CompareState::onlyRight() : CompareState::notCompared(CompareSkipReason::unreadable);
    if (!right) return CompareState::onlyLeft();
    if (left->kind != right->kind) return CompareState::kindMismatch();
    if (left->kind == FileKind::directory) return CompareState::same();
    if (left->logicalSize != right->logicalSize) return CompareState::different();
    if (!contentEqual)
        return rule.isSame(left->modified, right->modified) ? CompareState::same() : CompareState::probablySame();
    return *contentEqual ? CompareState::same() : CompareState::different();
}

namespace {

bool presentSideIs(const CompareRow& row, FileKind kind) {
    return (row.left && row.left->kind == kind) || (row.right && row.right->kind == kind);
}

bool bothArchives(const CompareRules::ArchiveSides& sides) {
    return sides.contains(CompareSide::left) && sides.contains(CompareSide::right);
}

}  // namespace

bool CompareRules::mayHaveDirection(const CompareRow& row) {
    if (row.insideBundle) return false;
    if (presentSideIs(row, FileKind::other)) return false;
    switch (row.state.kind) {
        case Kind::onlyLeft:
        case Kind::onlyRight: return true;
        case Kind::different:
        case Kind::probablySame: return !row.isBundle && !presentSideIs(row, FileKind::symlink);
        default: return false;
    }
}

bool CompareRules::mayHaveDirection(const CompareRow& row, const ArchiveSides& archiveSides) {
    if (!mayHaveDirection(row) || bothArchives(archiveSides)) return false;
    if (row.state.is(Kind::onlyLeft) && archiveSides.contains(CompareSide::right)) return false;
    if (row.state.is(Kind::onlyRight) && archiveSides.contains(CompareSide::left)) return false;
    return true;
}

bool CompareRules::writesIntoArchive(CompareDirection direction, const ArchiveSides& archiveSides) {
    switch (direction) {
        case CompareDirection::toRight: return archiveSides.contains(CompareSide::right);
        case CompareDirection::toLeft: return archiveSides.contains(CompareSide::left);
        case CompareDirection::undecided: return false;
    }
    return false;
}

std::optional<CompareDirection> CompareRules::defaultDirection(const CompareRow& row, const TimestampRule& rule,
                                                               CompareDirectionMode mode) {
    if (!mayHaveDirection(row)) return std::nullopt;
    switch (row.state.kind) {
        case Kind::onlyLeft:
            return mode == CompareDirectionMode::rightToLeft ? CompareDirection::undecided : CompareDirection::toRight;
        case Kind::onlyRight:
            return mode == CompareDirectionMode::leftToRight ? CompareDirection::undecided : CompareDirection::toLeft;
        case Kind::different:
            if (row.isFolder || !row.left || !row.right) return CompareDirection::undecided;
            if (rule.isStrictlyNewer(row.left->modified, row.right->modified))
                return mode == CompareDirectionMode::rightToLeft ? CompareDirection::undecided : CompareDirection::toRight;
            if (rule.isStrictlyNewer(row.right->modified, row.left->modified))
                return mode == CompareDirectionMode::leftToRight ? CompareDirection::undecided : CompareDirection::toLeft;
            return CompareDirection::undecided;
        default: return CompareDirection::undecided;
    }
}

std::optional<CompareDirection> CompareRules::defaultDirection(const CompareRow& row, const TimestampRule& rule,
                                                               CompareDirectionMode mode,
                                                               const ArchiveSides& archiveSides) {
    if (!mayHaveDirection(row) || bothArchives(archiveSides)) return std::nullopt;
    if (row.state.is(Kind::onlyRight) && archiveSides.contains(CompareSide::left)) return std::nullopt;
    if (row.state.is(Kind::onlyLeft) && archiveSides.contains(CompareSide::right)) return std::nullopt;
    const std::optional<CompareDirection> plain = defaultDirection(row, rule, mode);
    if (plain && writesIntoArchive(*plain, archiveSides)) return CompareDirection::undecided;
    return plain;
}

bool CompareRules::isBundleName(std::string_view name) {
    const std::shared_ptr<const ContentTypeService> types = ContentTypeService::system();
    return types && isBundleName(name, *types);
}

bool CompareRules::isBundleName(std::string_view name, const ContentTypeService& types) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    if (extension.empty()) return false;
    const std::optional<std::string> type = types.typeForExtension(extension, ContentTypeService::Base::folder);
    return type && types.conforms(*type, ContentTypeService::Base::package);
}

}  // namespace zorvik::commands
