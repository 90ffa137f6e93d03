#include "Commands/ContextMenuTarget.h"
#include "Commands/Pane/PaneState.h"

#include <gtest/gtest.h>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using filekitcore::FileID;
using filekitcore::FileItem;

FileItem item(std::uint64_t ino, std::string name) {
    FileItem i;
    i.id = FileID::inode(1, ino);
    i.name = std::move(name);
    return i;
}

TEST(ContextMenuTarget, ResolvesTheClickedMarkedOrFolderTarget) {
    const FileItem a = item(1, "a.txt"), b = item(2, "b.txt"), c = item(3, "c.txt"), d = item(4, "d.txt");
    const FileItem temp = item(5, ".zorv-tmp-1");
    const std::vector<FileItem> visible{a, b, c, d, temp};
    using Marks = std::unordered_set<FileID>;
    struct Case {
        const char* what;
        std::optional<FileItem> clicked;
        Marks marked;
        std::vector<FileItem> shown;
        ContextMenuTarget expected;
        std::string headline;
    };
    const std::vector<Case> cases{
        {"unmarked click among marks", d, {a.id, b.id, c.id}, visible, ContextMenuTarget::items({d}), "d.txt"},
        {"marked click", b, {c.id, a.id, b.id}, visible, ContextMenuTarget::items({a, b, c}), "3 Objekte"},
        {"other marks filtered out", b, {a.id, b.id, c.id}, {b, d}, ContextMenuTarget::items({b}), "b.txt"},
        {"internal entry clicked", temp, {}, visible, ContextMenuTarget::folder(), ""},
        {"internal entry among marks", a, {a.id, temp.id, d.id}, visible, ContextMenuTarget::items({a, d}),
         "2 Objekte"},
        {"below the rows", std::nullopt, {a.id}, visible, ContextMenuTarget::folder(), ""},
    };
    for (const auto& c : cases) {
        const auto target = ContextMenuTarget::resolve(c.clicked, c.marked, c.shown);
        EXPECT_EQ(target, c.expected) << c.what;
        EXPECT_EQ(target.headline(), c.headline) << c.what;
    }
    EXPECT_EQ(ContextMenuTarget::items({}).headline(), "");

    // Hard-link twins share an id; the marks hold the pane's keys, which tell them apart.
    PaneState pane;
    const FileItem twin = item(1, "a-link.txt");
    pane.twinIDs = {a.id};
    const auto target = ContextMenuTarget::resolve(twin, {pane.key(twin), b.id}, {a, b, twin},
                                                   [&](const FileItem& i) { return pane.key(i); });
    EXPECT_EQ(target, ContextMenuTarget::items({b, twin}));
}

}  // namespace
}  // namespace zorvik::commands
