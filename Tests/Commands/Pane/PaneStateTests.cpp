#include "Commands/Pane/CursorRestore.h"
#include "Commands/Pane/MarkedEntry.h"
#include "Commands/Pane/PaneState.h"
#include "Commands/Pane/SearchResultsSnapshot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zorvik::commands;
using namespace zorvik::filekitcore;

namespace ZORVIK_UNITY_ID {

FileItem entry(std::uint64_t ino, std::string name, FileKind kind = FileKind::file, std::uint32_t flags = 0,
               bool exempt = false) {
    FileItem item;
    item.id = FileID::inode(1, ino);
    item.name = std::move(name);
    item.kind = kind;
    item.flags = flags;
    item.exemptFromDotHiding = exempt;
    return item;
}

std::vector<std::string> names(const std::vector<FileItem>& items) {
    std::vector<std::string> out;
    for (auto& i : items) out.push_back(i.name);
    return out;
}

PaneState folder(std::vector<FileItem> entries) {
    PaneState state(FSLocation(FSPath::local("/data/work")));
    state.entries = std::move(entries);
    return state;
}

TEST(PaneStateTest, HiddenRuleAndFilterDecideTheVisibleEntries) {
    auto dot = entry(1, ".profile");
    auto exemptDot = entry(2, ".well", FileKind::file, 0, true);
    auto exemptFlagged = entry(3, ".flagged", FileKind::file, FileItem::hiddenFlag, true);
    auto flagged = entry(4, "Secret", FileKind::file, FileItem::hiddenFlag);
    auto plain = entry(5, "report.txt");
    auto sidecar = entry(6, "notes");
    sidecar.isAppleDoubleSidecar = true;
    auto internal = entry(7, ".zorv-tmp");
    PaneState state = folder({dot, exemptDot, exemptFlagged, flagged, plain, sidecar, internal});

    struct Case {
        bool showHidden;
        std::string filter;
        std::vector<std::string> visible;
    };
    const Case cases[] = {
        {false, "", {".well", "report.txt", "notes"}},
        {true, "", {".profile", ".well", ".flagged", "Secret", "report.txt", "notes", ".zorv-tmp"}},
        {false, "   ", {".well", "report.txt", "notes"}},
        {false, "prof", {}},  // a filter never brings back a hidden entry
        {true, "prof", {".profile"}},
        {false, "*.TXT", {"report.txt"}},
    };
    for (const auto& c : cases) {
        state.showsHiddenEntries = c.showHidden;
        state.filter = FilterSpec(c.filter);
        EXPECT_EQ(names(state.visibleEntries()), c.visible) << "hidden " << c.showHidden << " filter '" << c.filter << "'";
        EXPECT_EQ(state.entriesAfterHiddenRuleCount(), c.showHidden ? 7u : 3u);
    }
    EXPECT_FALSE(FilterSpec("  \n").isActive());
    EXPECT_TRUE(FilterSpec(" a ").isActive());
}

TEST(PaneStateTest, EffectiveSelectionTable) {
    auto a = entry(1, "a");
    auto b = entry(2, "b");
    auto internal = entry(3, ".zorv-part");
    PaneState base = folder({a, b, internal});
    base.showsHiddenEntries = true;

    struct Case {
        std::string what;
        std::function<void(PaneState&)> setUp;
        std::vector<std::string> selection;
    };
    const Case cases[] = {
        {"cursor only", [&](PaneState& s) { s.cursor = CursorRow::item(a.id); }, {"a"}},
        {"marks win over cursor", [&](PaneState& s) {
             s.cursor = CursorRow::item(a.id);
             s.marked = {b.id};
         }, {"b"}},
        {"filter hides one mark", [&](PaneState& s) {
             s.marked = {a.id, b.id};
             s.filter = FilterSpec("b");
         }, {"b"}},
        {"filter hides every mark: no cursor fallback", [&](PaneState& s) {
             s.marked = {a.id};
             s.filter = FilterSpec("b");
             s.cursor = CursorRow::item(b.id);
         }, {}},
        {"internal mark left out", [&](PaneState& s) { s.marked = {internal.id, a.id}; }, {"a"}},
        {"internal cursor is no fallback", [&](PaneState& s) { s.cursor = CursorRow::item(internal.id); }, {}},
        {"parent row", [&](PaneState& s) { s.cursor = CursorRow::parent(); }, {}},
        {"marks lost on this row", [&](PaneState& s) {
             s.cursor = CursorRow::item(a.id);
             s.marksNotRestoredAt = PaneState::MarksNotRestored{CursorRow::item(a.id)};
         }, {}},
        {"marks lost, cursor moved on", [&](PaneState& s) {
             s.cursor = CursorRow::item(b.id);
             s.marksNotRestoredAt = PaneState::MarksNotRestored{CursorRow::item(a.id)};
         }, {"b"}},
        {"empty state", [&](PaneState& s) { s.entries.clear(); }, {}},
    };
    for (const auto& c : cases) {
        PaneState s = base;
        c.setUp(s);
        EXPECT_EQ(names(s.effectiveSelection()), c.selection) << c.what;
    }
}

TEST(PaneStateTest, ParentRowAndPaths) {
    ArchiveID archive;
    struct Case {
        FSLocation location;
        bool parentRow;
    };
    const Case cases[] = {
        {FSLocation(FSPath::local("/")), false},
        {FSLocation(FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/")), false},
        {FSLocation(FSPath::local("/x")), true},
        {FSLocation(FSPath(FSEndpoint::archive(archive), "/")), true},
        {FSLocation(FSPath::local("/"), SearchResultsID()), true},
    };
    for (const auto& c : cases) EXPECT_EQ(PaneState(c.location).hasParentRow(), c.parentRow) << c.location.path.posix();

    auto hitItem = entry(9, "deep.txt");
    SearchHit hit{FSPath::local("/r/sub/deep.txt"), hitItem, {"sub", "deep.txt"}, 2};
    SearchResultsSnapshot list(FSPath::local("/r"), "Suche", {hit}, HistoryEntry{FSLocation(FSPath::local("/r")), {}, {}},
                               false, false);
    PaneState state(FSLocation(FSPath::local("/r"), list.id()));
    state.results = list;
    EXPECT_EQ(state.path(hitItem), FSPath::local("/r/sub/deep.txt"));
    EXPECT_EQ(state.relativePath(hitItem), "sub/deep.txt");
    PaneState plain = folder({hitItem});
    EXPECT_EQ(plain.path(hitItem), FSPath::local("/data/work/deep.txt"));
    EXPECT_EQ(plain.relativePath(hitItem), std::nullopt);
}

TEST(PaneStateTest, HistoryMoves) {
    auto at = [](const char* p) { return HistoryEntry{FSLocation(FSPath::local(p)), {}, {}}; };
    NavigationHistory h;
    EXPECT_EQ(h.goBack(at("/now")), std::nullopt);
    EXPECT_TRUE(h.back.empty() && h.forward.empty());
    h.push(at("/a"));
    h.push(at("/b"));
    EXPECT_EQ(h.goBack(at("/c")), at("/b"));
    EXPECT_EQ(h.goBack(at("/b")), at("/a"));
    EXPECT_EQ(h.goForward(at("/a")), at("/b"));  // forward keeps the remaining places ahead
    EXPECT_EQ(h.forward, std::vector<HistoryEntry>{at("/c")});
    EXPECT_EQ(h.back, std::vector<HistoryEntry>{at("/a")});
    h.push(at("/b"));  // a push after a back step discards the places ahead
    EXPECT_FALSE(h.canGoForward());
    EXPECT_EQ(h.back.size(), 2u);
}

TEST(PaneStateTest, StoredSortOrderIsStrict) {
    struct Case {
        const char* json;
        std::optional<SortSpec> expected;
    };
    const Case cases[] = {
        {R"({"key":"size","ascending":false})", SortSpec{SortKey::size, false}},
        {R"({"ascending":false,"key":"path","extra":1})", SortSpec{SortKey::path, false}},
        {R"({"key":"Name","ascending":true})", std::nullopt},
        {R"({"key":"date"})", std::nullopt},
        {R"({"ascending":true})", std::nullopt},
        {R"({"key":"name","ascending":"true"})", std::nullopt},
        {R"({"key":1,"ascending":true})", std::nullopt},
        {R"(["name",true])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = SortSpec::decode(nlohmann::json::parse(c.json));
        if (c.expected) {
            ASSERT_TRUE(decoded) << c.json;
            EXPECT_EQ(*decoded, *c.expected) << c.json;
        } else {
            EXPECT_FALSE(decoded) << c.json;
        }
    }
    for (SortKey key : allSortKeys) {
        SortSpec spec{key, false};
        EXPECT_EQ(SortSpec::decode(spec.encode()), spec);
    }
    EXPECT_EQ(sortKeyFromText("ext"), SortKey::ext);
    EXPECT_EQ(sortKeyFromText("EXT"), std::nullopt);
}

TEST(PaneStateTest, TabsAndWriteProtection) {
    PaneStack stack(PaneState(FSLocation(FSPath::local("/"))));
    ASSERT_EQ(stack.tabs.size(), 1u);
    EXPECT_EQ(stack.activeTab, 0u);
    const TabState& tab = stack.active();
    EXPECT_FALSE(tab.isLocked || tab.userWriteProtected || tab.isReadOnlyShare || tab.hasPendingInvalidation);
    EXPECT_FALSE(tab.connectionAttempt);

    TabState inArchive;
    inArchive.pane = PaneState(FSLocation(FSPath(FSEndpoint::archive(ArchiveID()), "/x")));
    EXPECT_TRUE(inArchive.isWriteProtected());
    TabState share;
    share.isReadOnlyShare = true;
    EXPECT_FALSE(share.isWriteProtected());
    EXPECT_TRUE(share.showsWriteProtection());
}

TEST(PaneStateTest, MarkedEntryRecognition) {
    auto file = entry(1, "a.txt");
    file.logicalSize = 10;
    file.modified = {100, 1};
    MarkedEntry mark(file);

    auto grown = file;
    grown.logicalSize = 11;
    auto renamed = file;
    renamed.name = "b.txt";
    auto withBirth = file;
    withBirth.born = FileTimestamp{5, 0};
    EXPECT_TRUE(mark.recognizes(file));
    EXPECT_FALSE(mark.recognizes(grown));
    EXPECT_FALSE(mark.recognizes(renamed));
    EXPECT_TRUE(mark.recognizes(withBirth));
    EXPECT_TRUE(MarkedEntry(withBirth).recognizes(file));
    auto otherBirth = withBirth;
    otherBirth.born = FileTimestamp{6, 0};
    EXPECT_FALSE(MarkedEntry(withBirth).recognizes(otherBirth));

    auto dir = entry(2, "dir", FileKind::directory);
    auto dirChanged = dir;
    dirChanged.logicalSize = 4096;
    dirChanged.modified = {999, 0};
    EXPECT_TRUE(MarkedEntry(dir).recognizes(dirChanged));

    std::unordered_set<MarkedEntry> set{MarkedEntry(file), MarkedEntry(grown)};
    EXPECT_EQ(set.size(), 2u);

    EXPECT_EQ(CursorRestore::itemOr(file.id, CursorRestore::named("x")),
              CursorRestore::itemOr(file.id, CursorRestore::named("x")));
    EXPECT_FALSE(CursorRestore::itemOr(file.id, CursorRestore::named("x")) ==
                 CursorRestore::itemOr(file.id, CursorRestore::fresh()));
}

TEST(PaneStateTest, ResultListKeepsHardLinkTwins) {
    auto one = entry(7, "a");
    auto two = entry(7, "b");  // a second link to the same file
    HistoryEntry back{FSLocation(FSPath::local("/r")), {}, {}};
    SearchResultsSnapshot list(FSPath::local("/r"), "Suche",
                               {{FSPath::local("/r/a"), one, {"a"}, 1},
                                {FSPath::local("/r/b"), two, {"b"}, 1},
                                {FSPath::local("/r/a"), one, {"a"}, 1}},
                               back, false, false);
    ASSERT_EQ(list.hits().size(), 2u);
    EXPECT_NE(list.hits()[0].key(), list.hits()[1].key());
    EXPECT_EQ(list.hits()[1].item.id, two.id);
    EXPECT_EQ(list.hit(one.id)->path, FSPath::local("/r/a"));
    EXPECT_EQ(list.hit(list.hits()[1].key())->path, FSPath::local("/r/b"));

    // In a pane the rows go by the keys, and a command gets the identity on disk.
    PaneState state(FSLocation(FSPath::local("/r")));
    state.results = list;
    for (const auto& hit : list.hits()) {
        state.entries.edit().push_back(hit.item);
        state.entries.edit().back().id = hit.key();
    }
    EXPECT_EQ(state.path(state.entries[1]), FSPath::local("/r/b"));
    EXPECT_EQ(state.listedID(state.entries[1]), two.id);
}

}  // namespace ZORVIK_UNITY_ID
