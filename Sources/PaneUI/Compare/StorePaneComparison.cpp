#include "PaneUI/Compare/StorePaneComparison.h"

#include "Commands/Compare/CompareStore.h"
#include "Commands/Workspace/WorkspaceStore.h"

namespace zorvik::paneui {

using commands::CompareRowID;
using Kind = commands::CompareState::Kind;

StorePaneComparison::StorePaneComparison(std::shared_ptr<commands::CompareStore> store,
                                         std::weak_ptr<commands::WorkspaceStore> workspace)
    : store_(std::move(store)), workspace_(std::move(workspace)) {}

std::shared_ptr<PaneComparison> StorePaneComparison::current(const std::shared_ptr<commands::WorkspaceStore>& workspace) {
    if (!workspace || !workspace->compareStore()) return nullptr;
    return std::make_shared<StorePaneComparison>(workspace->compareStore(), workspace);
}

bool StorePaneComparison::isDetailOpen() const { return store_->detailRowID().has_value(); }
void StorePaneComparison::resolveDetail() { store_->resolveDetail(std::nullopt); }
bool StorePaneComparison::hasMarks() const { return !store_->markedIDs().empty(); }
void StorePaneComparison::clearMarks() { store_->setMarkedIDs({}); }

void StorePaneComparison::toggleMark(const CompareRowID& row) {
    commands::CompareStore::IDSet marked = store_->markedIDs();
    if (!marked.erase(row)) marked.insert(row);
    store_->setMarkedIDs(marked);
}

std::optional<CompareRowID> StorePaneComparison::cursorID() const { return store_->cursorID(); }
void StorePaneComparison::setCursorID(std::optional<CompareRowID> row) { store_->setCursorID(row); }

std::optional<PaneComparison::Row> StorePaneComparison::row(const CompareRowID& id) const {
    const commands::CompareRow* found = store_->findRow(id);
    if (!found) return std::nullopt;
    Row row;
    row.isFolder = found->isFolder;
    row.differs = found->state.is(Kind::different) || found->state.is(Kind::probablySame);
    const auto plainFile = [](const std::optional<filekitcore::FileItem>& item) {
        return item && item->kind == filekitcore::FileKind::file;
    };
    row.plainFilesOnBothSides = plainFile(found->left) && plainFile(found->right);
    return row;
}

void StorePaneComparison::openDetail() { store_->openDetail(std::nullopt); }
std::int64_t StorePaneComparison::displayCount() const { return store_->displayCount(); }
std::optional<std::int64_t> StorePaneComparison::displayIndex(const CompareRowID& id) const {
    return store_->displayIndex(id);
}
CompareRowID StorePaneComparison::displayRow(std::int64_t index) const { return store_->displayRow(index).id; }
filekitcore::FSPath StorePaneComparison::leftRoot() const { return store_->leftRoot(); }
filekitcore::FSPath StorePaneComparison::rightRoot() const { return store_->rightRoot(); }

std::optional<PaneComparison::Outcome> StorePaneComparison::outcome() const {
    const auto& outcome = store_->outcome();
    if (!outcome) return std::nullopt;
    if (std::holds_alternative<commands::CompareOutcome::Complete>(outcome->value)) return Outcome::complete;
    if (std::holds_alternative<commands::CompareOutcome::Failed>(outcome->value)) return Outcome::failed;
    return Outcome::incomplete;
}

void StorePaneComparison::end() {
    if (auto workspace = workspace_.lock()) workspace->endCompare();
}

}  // namespace zorvik::paneui
