#include "BatchRename/RenamePlan.h"

#include "FileKitCore/Text/UnicodeText.h"

namespace zorvik::batchrename {

namespace unicode = filekitcore::unicode;

std::string RenameInput::name() const { return path.lastComponent().value_or(std::string()); }

filekitcore::FSPath RenameInput::folder() const { return path.parent().value_or(path.root()); }

FolderNames::FolderNames(std::unordered_set<std::string> names, bool foldsCase, bool isComplete)
    : names_(std::move(names)), foldsCase_(foldsCase), isComplete_(isComplete) {
    if (!foldsCase_) return;
    foldedNames_.reserve(names_.size());
    for (const std::string& name : names_) foldedNames_.insert(folded(name));
}

std::string FolderNames::folded(std::string_view name) { return unicode::caseFolded(unicode::nfc(name)); }

bool FolderNames::contains(std::string_view name) const {
    if (foldsCase_) return foldedNames_.contains(folded(name));
    return names_.contains(std::string(name));
}

std::size_t RenamePlan::changingRows() const {
    std::size_t count = 0;
    for (const Row& row : rows) {
        const auto kind = row.status.kind;
        if (kind == Status::Kind::ok || kind == Status::Kind::manual || kind == Status::Kind::chain) ++count;
    }
    return count;
}

std::size_t RenamePlan::blockingRows() const {
    std::size_t count = 0;
    for (const Row& row : rows)
        if (row.status.isBlocking()) ++count;
    return count;
}

}  // namespace zorvik::batchrename
