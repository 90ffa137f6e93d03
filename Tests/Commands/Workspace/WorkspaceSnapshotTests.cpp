#include "Commands/Workspace/WorkspaceSnapshot.h"

#include "FileKitCore/Paths/FSPath.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSPath;
using filekitcore::Uuid;

SavedServerTab sftpTab(std::string path, bool restorable = true) {
    SavedServerTab t;
    t.kind = SavedServerKind::sftp;
    if (restorable) t.profileID = *Uuid::parse("0c6b9a5e-7b59-4a0f-9d36-1f0e4b7a2c11");
    t.path = std::move(path);
    t.title = "nas";
    return t;
}

SavedServerTab smbTab(std::string path) {
    SavedServerTab t;
    t.kind = SavedServerKind::smb;
    t.address = SavedServerAddress{"nas.local", "anna", 445, "Projekte"};
    t.path = std::move(path);
    t.title = "Projekte";
    return t;
}

PaneSnapshot pane(std::vector<std::string> tabs, std::int64_t active = 0) {
    PaneSnapshot p;
    p.tabs = std::move(tabs);
    p.activeTab = active;
    p.sort = SortSpec{SortKey::name, true};
    return p;
}

TEST(WorkspaceSnapshot, EncodesExactlyAndReadsBack) {
    PaneSnapshot left = pane({"/home/anna", "/tmp/a b"}, 1);
    left.sort = SortSpec{SortKey::date, false};
    left.extendedSortKey = SortKey::kind;
    left.writeProtectedTabs = std::vector<std::int64_t>{0};
    left.archiveTabs = std::vector<ArchiveTabSnapshot>{{1, {"/tmp/a b/x.zip", {"docs", "2024"}}}};
    left.serverTabs = std::vector<ServerTabSnapshot>{{2, sftpTab("/srv/data")}};
    left.activeServerTab = 0;
    PaneSnapshot right = pane({"/"});
    right.serverTabs = std::vector<ServerTabSnapshot>{{0, smbTab("")}};
    right.onlyServerTabs = true;
    const WorkspaceSnapshot snapshot(left, right, PaneSide::right, PaneSide::left, std::nullopt, 3,
                                     std::vector<std::string>{"/home/anna"});

    const auto text = snapshot.encodedText();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              R"({"left":{"tabs":["/home/anna","/tmp/a b"],"activeTab":1,"sort":{"key":"date","ascending":false},)"
              R"("extendedSortKey":"kind","writeProtectedTabs":[0],)"
              R"("archiveTabs":[{"tab":1,"archive":{"archiveFile":"/tmp/a b/x.zip","inside":["docs","2024"]}}],)"
              R"("serverTabs":[{"before":2,"server":{"kind":"sftp","profileID":"0C6B9A5E-7B59-4A0F-9D36-1F0E4B7A2C11",)"
              R"("path":"/srv/data","title":"nas"}}],"activeServerTab":0},)"
              R"("right":{"tabs":["/"],"activeTab":0,"sort":{"key":"name","ascending":true},)"
              R"("serverTabs":[{"before":0,"server":{"kind":"smb","address":{"host":"nas.local","user":"anna",)"
              R"("port":445,"share":"Projekte"},"path":"","title":"Projekte"}}],"onlyServerTabs":true},)"
              R"("activeSide":"right","quickViewSide":"left","droppedRemoteTabs":3,"localTerminalTabs":["/home/anna"]})");
    EXPECT_EQ(WorkspaceSnapshot::decodeText(*text), snapshot);

    const auto initial = WorkspaceSnapshot::initial(FSPath::local("/home/anna"));
    EXPECT_EQ(*initial.encodedText(),
              R"({"left":{"tabs":["/home/anna"],"activeTab":0,"sort":{"key":"name","ascending":true}},)"
              R"("right":{"tabs":["/home/anna"],"activeTab":0,"sort":{"key":"name","ascending":true}},)"
              R"("activeSide":"left"})");
    EXPECT_EQ(WorkspaceSnapshot::decodeText(*initial.encodedText()), initial);
}

// Folder names on Linux are bytes; the stored text must be UTF-8. What cannot be written is stored
// as its nearest writable ancestor, and everything else is kept.
TEST(WorkspaceSnapshot, StoresFoldersWithBadBytesAsTheirNearestWritableAncestor) {
    const std::string bad = "caf\xE9";
    PaneSnapshot left = pane({"/home/anna", "/home/anna/" + bad + "/sub", "/srv/" + bad}, 2);
    left.archiveTabs = std::vector<ArchiveTabSnapshot>{{0, {"/home/anna/x.zip", {"docs", bad, "deep"}}},
                                                       {1, {"/home/anna/" + bad + "/sub/y.zip", {}}}};
    SavedServerTab odd = sftpTab("/srv/" + bad + "/data");
    odd.title = "n" + bad;
    SavedServerTab oddHost = smbTab("");
    oddHost.address->host = "h" + bad;
    left.serverTabs = std::vector<ServerTabSnapshot>{{0, sftpTab("/a")}, {1, oddHost}, {3, odd}};
    left.activeServerTab = 2;
    const PaneSnapshot right = pane({"/" + bad});
    const WorkspaceSnapshot snapshot(left, right, PaneSide::left, std::nullopt, std::nullopt, 1,
                                     std::vector<std::string>{"/tmp/" + bad, "/tmp"});

    std::size_t replaced = 0;
    const WorkspaceSnapshot stored = snapshot.storable(replaced);
    EXPECT_EQ(stored.left.tabs, (std::vector<std::string>{"/home/anna", "/home/anna", "/srv"}));
    EXPECT_EQ(stored.left.activeTab, 2);
    ASSERT_TRUE(stored.left.archiveTabs);
    EXPECT_EQ(*stored.left.archiveTabs,
              (std::vector<ArchiveTabSnapshot>{{0, {"/home/anna/x.zip", {"docs"}}}}));
    ASSERT_TRUE(stored.left.serverTabs);
    ASSERT_EQ(stored.left.serverTabs->size(), 2U);
    EXPECT_EQ(stored.left.serverTabs->at(1).server.path, "/srv");
    EXPECT_EQ(stored.left.serverTabs->at(1).server.title, "ncaf\xEF\xBF\xBD");
    EXPECT_EQ(stored.left.activeServerTab, 1);  // the tab that moved up into the gap
    EXPECT_EQ(stored.droppedRemoteTabs, 2);     // one before, the host that cannot be written now
    EXPECT_EQ(stored.right.tabs, (std::vector<std::string>{"/"}));
    EXPECT_EQ(stored.localTerminalTabs, (std::vector<std::string>{"/tmp", "/tmp"}));
    EXPECT_EQ(replaced, 8U);  // each tab, archive entry, server tab and terminal folder once

    const auto text = stored.encodedText();
    ASSERT_TRUE(text);
    EXPECT_EQ(WorkspaceSnapshot::decodeText(*text), stored);

    std::size_t none = 0;
    EXPECT_EQ(stored.storable(none), stored);
    EXPECT_EQ(none, 0U);
    EXPECT_EQ(snapshot.encodedText(), text);  // the encoder applies the same rule
}

TEST(WorkspaceSnapshot, DroppedServerTabsNotice) {
    WorkspaceSnapshot s = WorkspaceSnapshot::initial(FSPath::local("/"));
    EXPECT_EQ(s.droppedRemoteTabsNotice(), std::nullopt);
    s.droppedRemoteTabs = 0;
    EXPECT_EQ(s.droppedRemoteTabsNotice(), std::nullopt);
    s.droppedRemoteTabs = 3;
    EXPECT_EQ(s.droppedRemoteTabsNotice(),
              (TransientStatus{"3 Tabs auf Servern wurden nicht wiederhergestellt.", false, std::chrono::seconds(8)}));
}

// A stored text with the given members replaced (null removes a member).
std::string storedWith(const nlohmann::json& patch) {
    nlohmann::json base = nlohmann::json::parse(
        R"({"left":{"tabs":["/a","/b","/c"],"activeTab":0,"sort":{"key":"name","ascending":true}},)"
        R"("right":{"tabs":["/a"],"activeTab":0,"sort":{"key":"size","ascending":false}},"activeSide":"left"})");
    base.merge_patch(patch);
    return base.dump();
}

TEST(WorkspaceSnapshot, DecodingFailsOnlyForWhatThePanesNeed) {
    const std::vector<nlohmann::json> unreadable{
        {{"activeSide", nullptr}},
        {{"activeSide", "middle"}},
        {{"quickViewSide", "middle"}},
        {{"editorSide", 1}},
        {{"droppedRemoteTabs", "2"}},
        {{"left", {{"tabs", nullptr}}}},
        {{"left", {{"tabs", {"/a", 2}}}}},
        {{"right", {{"activeTab", "0"}}}},
        {{"right", {{"sort", {{"key", "colour"}}}}}},
        {{"right", {{"sort", {{"ascending", nullptr}}}}}},
        {{"right", nullptr}},
    };
    for (const auto& patch : unreadable) {
        EXPECT_FALSE(WorkspaceSnapshot::decodeText(storedWith(patch))) << patch.dump();
    }
    EXPECT_FALSE(WorkspaceSnapshot::decodeText("{"));

    auto minimal = WorkspaceSnapshot::decodeText(storedWith(nlohmann::json::object()));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->left, pane({"/a", "/b", "/c"}));
    EXPECT_FALSE(minimal->quickViewSide || minimal->editorSide || minimal->droppedRemoteTabs ||
                 minimal->localTerminalTabs);

    const nlohmann::json badServer = {{"before", 0}, {"server", {{"kind", "sftp"}, {"path", "/x"}}}};
    const nlohmann::json goodServer = {{"before", 0}, {"server", nlohmann::json::parse(sftpTab("/y").encode().dump())}};
    struct Lenient {
        nlohmann::json patch;
        std::function<bool(const WorkspaceSnapshot&)> holds;
    };
    const std::vector<Lenient> lenient{
        {{{"quickViewSide", nullptr}, {"unknown", 1}}, [](auto& s) { return !s.quickViewSide; }},
        {{{"left", {{"extendedSortKey", "colour"}}}}, [](auto& s) { return !s.left.extendedSortKey; }},
        {{{"left", {{"extendedSortKey", 3}}}}, [](auto& s) { return !s.left.extendedSortKey; }},
        {{{"left", {{"sort", {{"key", "kind"}}}}}}, [](auto& s) { return s.left.sort.key == SortKey::kind; }},
        {{{"left", {{"serverTabs", {goodServer, badServer}}}}}, [](auto& s) { return !s.left.serverTabs; }},
        {{{"left", {{"serverTabs", {goodServer}}, {"onlyServerTabs", false}}}},
         [](auto& s) { return s.left.serverTabs && !s.left.onlyServerTabs; }},
        {{{"left", {{"writeProtectedTabs", {1, "2"}}}}}, [](auto& s) { return !s.left.writeProtectedTabs; }},
        {{{"localTerminalTabs", 4}}, [](auto& s) { return !s.localTerminalTabs && s.left.tabs.size() == 3; }},
        {{{"localTerminalTabs", {"/a", 4}}}, [](auto& s) { return !s.localTerminalTabs; }},
        {{{"left", {{"tabs", nlohmann::json::array()}}}}, [](auto& s) { return s.left.tabs.empty(); }},
        {{{"left", {{"tabs", {"/a/b"}}}}}, [](auto& s) { return s.left.tabs[0] == "/a/b"; }},
    };
    for (const auto& c : lenient) {
        auto decoded = WorkspaceSnapshot::decodeText(storedWith(c.patch));
        ASSERT_TRUE(decoded) << c.patch.dump();
        EXPECT_TRUE(c.holds(*decoded)) << c.patch.dump();
    }
}

TEST(WorkspaceSnapshot, NormalisesListsAgainstTheTabs) {
    using Indices = std::optional<std::vector<std::int64_t>>;
    EXPECT_EQ(PaneSnapshot::protectedIndices(std::vector<std::int64_t>{3, 1, 1, -2, 9}, 4),
              (Indices{{1, 3}}));
    EXPECT_EQ(PaneSnapshot::protectedIndices(std::vector<std::int64_t>{7}, 4), std::nullopt);
    EXPECT_EQ(PaneSnapshot::protectedIndices(std::nullopt, 4), std::nullopt);

    using Archives = std::vector<ArchiveTabSnapshot>;
    const ArchiveTabSnapshot relative{2, {"x.zip", {}}};
    const ArchiveTabSnapshot root{2, {"/x.zip", {}}};
    const ArchiveTabSnapshot first{0, {"/y.zip", {"a"}}};
    EXPECT_EQ(PaneSnapshot::archiveEntries(Archives{relative, root, first}, 3), (Archives{first, root}));
    for (std::string bad : {"..", ".", ""}) {
        EXPECT_EQ(PaneSnapshot::archiveEntries(Archives{{0, {"/x.zip", {"a", bad}}}}, 3), std::nullopt) << bad;
    }
    EXPECT_EQ(PaneSnapshot::archiveEntries(Archives{{3, {"/x.zip", {}}}}, 3), std::nullopt);

    using Servers = std::vector<ServerTabSnapshot>;
    const ServerTabSnapshot after{3, sftpTab("/a")}, beyond{4, sftpTab("/b")};
    EXPECT_EQ(PaneSnapshot::serverEntries(Servers{after, beyond}, 3), (Servers{after}));
    EXPECT_EQ(PaneSnapshot::serverEntries(Servers{after, {0, sftpTab("/c")}}, 0), (Servers{{0, sftpTab("/c")}}));
    const ServerTabSnapshot a{2, sftpTab("/a")}, b{0, sftpTab("/b")}, c{2, sftpTab("/c")};
    EXPECT_EQ(PaneSnapshot::serverEntries(Servers{a, b, c}, 3), (Servers{b, a, c}));
    EXPECT_EQ(PaneSnapshot::serverEntries(Servers{{0, sftpTab("home")}, {0, smbTab("share/x")}}, 1),
              (Servers{{0, smbTab("share/x")}}));
    EXPECT_EQ(PaneSnapshot::serverEntries(Servers{{0, sftpTab("/a", false)}}, 1), std::nullopt);
    EXPECT_EQ(PaneSnapshot::serverEntries(Servers{}, 1), std::nullopt);

    // A list that moved loses its selected server tab.
    nlohmann::json moved = nlohmann::json::parse(storedWith(nlohmann::json::object()));
    moved["left"]["serverTabs"] = nlohmann::json::parse(R"([)" + a.encode().dump() + "," + b.encode().dump() + "]");
    moved["left"]["activeServerTab"] = 1;
    EXPECT_FALSE(WorkspaceSnapshot::decode(moved)->left.activeServerTab);
    moved["left"]["serverTabs"] = nlohmann::json::parse(R"([)" + b.encode().dump() + "," + a.encode().dump() + "]");
    EXPECT_EQ(WorkspaceSnapshot::decode(moved)->left.activeServerTab, 1);
    moved["left"]["activeServerTab"] = 2;
    EXPECT_FALSE(WorkspaceSnapshot::decode(moved)->left.activeServerTab);

    std::vector<std::string> folders{"/1", "relative", std::string("/nul\0x", 6), "/2", "/3", "/4", "/5", "/6", "/7", "/8"};
    EXPECT_EQ(WorkspaceSnapshot::terminalFolders(folders),
              (std::vector<std::string>{"/1", "/2", "/3", "/4", "/5", "/6", "/7"}));
    EXPECT_EQ(WorkspaceSnapshot::terminalFolders(std::vector<std::string>{"x"}), std::nullopt);
}

TEST(WorkspaceSnapshot, SanitisingDropsUnreachableFoldersAndRemapsIndexes) {
    const FSPath home = FSPath::local("/home/anna");
    auto without = [](std::set<std::string> gone) {
        return [gone](const FSPath& p) { return !gone.contains(p.posix()); };
    };
    auto sanitizedPane = [&](const PaneSnapshot& p, std::set<std::string> gone) {
        return WorkspaceSnapshot(p, pane({"/"}), PaneSide::left).sanitized(without(gone), home).left;
    };
    const std::vector<std::string> abcd{"/A", "/B", "/C", "/D"};

    EXPECT_EQ(sanitizedPane(pane(abcd, 2), {"/C"}), pane({"/A", "/B", "/D"}, 2));
    EXPECT_EQ(sanitizedPane(pane(abcd, 2), {"/C", "/D"}), pane({"/A", "/B"}, 1));
    EXPECT_EQ(sanitizedPane(pane(abcd, -5), {"/A"}), pane({"/B", "/C", "/D"}, 0));
    EXPECT_EQ(sanitizedPane(pane(abcd, 99), {"/A"}), pane({"/B", "/C", "/D"}, 2));

    PaneSnapshot protectedPane = pane(abcd);
    protectedPane.writeProtectedTabs = std::vector<std::int64_t>{1, 3};
    protectedPane.archiveTabs = std::vector<ArchiveTabSnapshot>{{1, {"/B/x.zip", {}}}, {3, {"/D/y.zip", {"in"}}}};
    auto p = sanitizedPane(protectedPane, {"/B"});
    EXPECT_EQ(p.writeProtectedTabs, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(p.archiveTabs, (std::vector<ArchiveTabSnapshot>{{2, {"/D/y.zip", {"in"}}}}));

    PaneSnapshot withServer = pane({"/A", "/B", "/C"});
    withServer.serverTabs = std::vector<ServerTabSnapshot>{{2, sftpTab("/s")}};
    EXPECT_EQ(sanitizedPane(withServer, {"/B"}).serverTabs->at(0).before, 1);

    PaneSnapshot allGone = protectedPane;
    EXPECT_EQ(sanitizedPane(allGone, {"/A", "/B", "/C", "/D"}), pane({"/home/anna"}));

    PaneSnapshot serversLeft = pane({"/A", "/B", "/C"});
    serversLeft.serverTabs = std::vector<ServerTabSnapshot>{{1, sftpTab("/s")}, {3, sftpTab("/t")}};
    serversLeft.activeServerTab = 1;
    PaneSnapshot expected = pane({"/home/anna"});
    expected.serverTabs = std::vector<ServerTabSnapshot>{{0, sftpTab("/s")}, {0, sftpTab("/t")}};
    expected.activeServerTab = 1;
    expected.onlyServerTabs = true;
    EXPECT_EQ(sanitizedPane(serversLeft, {"/A", "/B", "/C"}), expected);

    // A server-only pane tests its placeholder alone and keeps its server tabs as they are.
    PaneSnapshot serverOnly = pane({"/gone", "/A"});
    serverOnly.serverTabs = std::vector<ServerTabSnapshot>{{0, sftpTab("/s")}};
    serverOnly.onlyServerTabs = true;
    std::vector<std::string> asked;
    auto result = WorkspaceSnapshot(serverOnly, pane({"/"}), PaneSide::left)
                      .sanitized(
                          [&](const FSPath& path) {
                              asked.push_back(path.posix());
                              return path.posix() != "/gone";
                          },
                          home)
                      .left;
    EXPECT_EQ(asked, (std::vector<std::string>{"/gone", "/"}));
    EXPECT_EQ(result.tabs, std::vector<std::string>{"/home/anna"});
    EXPECT_EQ(result.serverTabs, serverOnly.serverTabs);
    EXPECT_EQ(result.onlyServerTabs, true);
}

}  // namespace
}  // namespace zorvik::commands
