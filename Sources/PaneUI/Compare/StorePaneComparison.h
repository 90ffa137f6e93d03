#pragma once
// The running comparison as a pane's keys see it, over the workspace's compare store: the cursor,
// the marks, the shown rows and the detail are the store's; ending is the workspace's.
// Main thread only.

#include "PaneUI/PaneHosting/PaneCompareHosting.h"

#include <memory>

namespace zorvik::commands {
class CompareStore;
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::paneui {

class StorePaneComparison final : public PaneComparison {
public:
    StorePaneComparison(std::shared_ptr<commands::CompareStore> store, std::weak_ptr<commands::WorkspaceStore> workspace);
    // The workspace's open comparison, none without one.
    static std::shared_ptr<PaneComparison> current(const std::shared_ptr<commands::WorkspaceStore>& workspace);

    bool isDetailOpen() const override;
    void resolveDetail() override;
    bool hasMarks() const override;
    void clearMarks() override;
    void toggleMark(const commands::CompareRowID& row) override;
    std::optional<commands::CompareRowID> cursorID() const override;
    void setCursorID(std::optional<commands::CompareRowID> row) override;
    std::optional<Row> row(const commands::CompareRowID& id) const override;
    void openDetail() override;
    std::int64_t displayCount() const override;
    std::optional<std::int64_t> displayIndex(const commands::CompareRowID& id) const override;
    commands::CompareRowID displayRow(std::int64_t index) const override;
    filekitcore::FSPath leftRoot() const override;
    filekitcore::FSPath rightRoot() const override;
    std::optional<Outcome> outcome() const override;
    void end() override;

private:
    std::shared_ptr<commands::CompareStore> store_;
    std::weak_ptr<commands::WorkspaceStore> workspace_;
};

}  // namespace zorvik::paneui
