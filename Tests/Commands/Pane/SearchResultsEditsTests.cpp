#include "Commands/Pane/EntryTwins.h"
#include "Commands/Pane/SearchResultsEdits.h"
#include "Commands/Pane/SearchResultsSnapshot.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace zorvik::commands;
using namespace zorvik::filekitcore;

namespace ZORVIK_UNITY_ID {

const FSPath listRoot = FSPath::local("/p/r");

// A hit below the list's root; its relative path is its path below the root.
SearchHit hit(const std::string& path, FileKind kind = FileKind::file, std::optional<std::uint64_t> ino = std::nullopt,
              const FSPath& root = listRoot) {
    SearchHit h;
    h.path = FSPath::local(path);
    h.item.id = FileID::inode(7, ino ? *ino : std::hash<std::string>{}(path));
    h.item.name = *h.path.lastComponent();
    h.item.kind = kind;
    const auto& all = h.path.components();
    h.relativePath.assign(all.begin() + static_cast<std::ptrdiff_t>(root.components().size()), all.end());
    h.depth = static_cast<std::int64_t>(h.relativePath.size());
    return h;
}

SearchResultsSnapshot list(std::vector<SearchHit> hits, const std::string& returnPath = "/p/q",
                           const FSPath& root = listRoot) {
    return SearchResultsSnapshot(root, "Treffer", std::move(hits),
                                 HistoryEntry{FSLocation(FSPath::local(returnPath)), CursorRow::parent(), std::nullopt},
                                 false, false);
}

std::vector<std::string> paths(const std::vector<SearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.path.posix());
    return out;
}

RenamePair pair(const std::string& from, const std::string& to) { return {FSPath::local(from), FSPath::local(to)}; }

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : "/") + n;
    return out;
}

TEST(SearchResultsRemove, ExactPathsOrWholeSubtreesInListOrder) {
    const auto hits = std::vector<SearchHit>{hit("/p/r/a/f", FileKind::directory), hit("/p/r/a/f/x"), hit("/p/r/b"),
                                             hit("/p/r/a/f/k/z"), hit("/p/r/a/fx")};

    auto exact = list(hits);
    EXPECT_EQ(paths(removeHits(exact, {FSPath::local("/p/r/a/f")}, false)), (std::vector<std::string>{"/p/r/a/f"}));
    EXPECT_EQ(paths(exact.hits()), (std::vector<std::string>{"/p/r/a/f/x", "/p/r/b", "/p/r/a/f/k/z", "/p/r/a/fx"}));

    auto subtree = list(hits);
    EXPECT_EQ(paths(removeHits(subtree, {FSPath::local("/p/r/a/f"), FSPath::local("/p/r/b")}, true)),
              (std::vector<std::string>{"/p/r/a/f", "/p/r/a/f/x", "/p/r/b", "/p/r/a/f/k/z"}));
    EXPECT_EQ(paths(subtree.hits()), (std::vector<std::string>{"/p/r/a/fx"}));
    EXPECT_EQ(subtree.hit(hits[4].item.id)->path, hits[4].path);  // the index follows
    EXPECT_EQ(subtree.hit(hits[1].item.id), nullptr);

    auto untouched = list(hits);
    const auto before = untouched;
    EXPECT_TRUE(removeHits(untouched, {FSPath::local("/p/r/zz"), FSPath::local("/p/r/a/f/x/y")}, true).empty());
    EXPECT_EQ(untouched, before);
}

TEST(SearchResultsInsert, AppendsNewHitsOnceAndKeepsHardLinksApart) {
    auto results = list({hit("/p/r/a", FileKind::file, 1), hit("/p/r/b", FileKind::file, 2)});
    const auto before = results;
    insertHits(results, {hit("/p/r/a", FileKind::file, 1)});
    EXPECT_EQ(results, before);

    // A second link to file 1 in the same folder: a hit of its own under a twin identity.
    insertHits(results, {hit("/p/r/d", FileKind::file, 3), hit("/p/r/c", FileKind::file, 4),
                         hit("/p/r/d", FileKind::file, 3), hit("/p/r/a-link", FileKind::file, 1)});
    EXPECT_EQ(paths(results.hits()), (std::vector<std::string>{"/p/r/a", "/p/r/b", "/p/r/d", "/p/r/c", "/p/r/a-link"}));
    const FileID twin = results.hits()[4].key();
    EXPECT_EQ(twin, twinIdentity(FileID::inode(7, 1), "/p/r/a-link"));
    EXPECT_EQ(results.hits()[4].item.id, FileID::inode(7, 1));  // the identity on disk stays
    EXPECT_EQ(results.hit(twin)->path, FSPath::local("/p/r/a-link"));
    EXPECT_EQ(results.hit(FileID::inode(7, 1))->path, FSPath::local("/p/r/a"));

    // The link comes again (say after an undo): it is already listed.
    insertHits(results, {hit("/p/r/a-link", FileKind::file, 1)});
    EXPECT_EQ(results.hits().size(), 5u);
}

TEST(SearchResultsRename, TableOfRenames) {
    struct Case {
        std::string name;
        std::vector<SearchHit> hits;
        std::vector<RenamePair> pairs;
        std::vector<std::string> paths;     // after
        std::vector<std::string> relative;  // after, joined
        std::vector<std::string> rewritten;
        bool descendantsMoved, rootMoved, returnMoved;
        std::string root = "/p/r";
        std::string returnPath = "/p/q";
    };
    const std::vector<Case> cases = {
        {"file", {hit("/p/r/a/x"), hit("/p/r/b")}, {pair("/p/r/a/x", "/p/r/a/y")},
         {"/p/r/a/y", "/p/r/b"}, {"a/y", "b"}, {"/p/r/a/y"}, false, false, false},
        {"listed folder", {hit("/p/r/a/f", FileKind::directory), hit("/p/r/a/f/k/z"), hit("/p/r/a/fz")},
         {pair("/p/r/a/f", "/p/r/a/g")},
         {"/p/r/a/g", "/p/r/a/g/k/z", "/p/r/a/fz"}, {"a/g", "a/g/k/z", "a/fz"}, {"/p/r/a/g"}, true, false, false},
        {"unlisted folder", {hit("/p/r/a/f/x"), hit("/p/r/a/f/k/z")}, {pair("/p/r/a", "/p/r/b")},
         {"/p/r/b/f/x", "/p/r/b/f/k/z"}, {"b/f/x", "b/f/k/z"}, {}, true, false, false},
        {"file then its folder", {hit("/p/r/a/x")}, {pair("/p/r/a/x", "/p/r/a/y"), pair("/p/r/a", "/p/r/b")},
         {"/p/r/b/y"}, {"b/y"}, {"/p/r/a/y"}, true, false, false},
        {"folder then the file", {hit("/p/r/a/x")}, {pair("/p/r/a", "/p/r/b"), pair("/p/r/b/x", "/p/r/b/z")},
         {"/p/r/b/z"}, {"b/z"}, {"/p/r/b/z"}, true, false, false},
        {"root", {hit("/p/r/x")}, {pair("/p/r", "/p/s")},
         {"/p/s/x"}, {"x"}, {}, true, true, false, "/p/s"},
        {"above root and return", {hit("/p/r/x")}, {pair("/p", "/o")},
         {"/o/r/x"}, {"x"}, {}, true, true, true, "/o/r", "/o/q"},
        {"return only", {hit("/p/r/x")}, {pair("/p/q", "/p/w")},
         {"/p/r/x"}, {"x"}, {}, false, false, true, "/p/r", "/p/w"},
        {"untouched", {hit("/p/r/x")}, {pair("/p/t", "/p/u"), pair("/p/r/y", "/p/r/z")},
         {"/p/r/x"}, {"x"}, {}, false, false, false},
        {"target without a name", {hit("/p/r/x")}, {pair("/p/r/x", "/")},
         {"/p/r/x"}, {"x"}, {}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto results = list(c.hits);
        const auto before = results;
        const auto outcome = renameHits(results, c.pairs);
        EXPECT_EQ(paths(results.hits()), c.paths);
        std::vector<std::string> relative;
        for (const auto& h : results.hits()) relative.push_back(joined(h.relativePath));
        EXPECT_EQ(relative, c.relative);
        EXPECT_EQ(paths(outcome.rewritten), c.rewritten);
        EXPECT_EQ(outcome.descendantsMoved, c.descendantsMoved);
        EXPECT_EQ(outcome.rootMoved, c.rootMoved);
        EXPECT_EQ(outcome.returnMoved, c.returnMoved);
        EXPECT_EQ(results.root, FSPath::local(c.root));
        EXPECT_EQ(results.returnTo.location.path, FSPath::local(c.returnPath));
        EXPECT_EQ(results.returnTo.cursor, CursorRow::parent());
        if (outcome.isEmpty()) {
            EXPECT_EQ(results, before);
        }
        for (const auto& h : results.hits()) EXPECT_EQ(results.hit(h.item.id)->path, h.path);
    }
}

TEST(SearchResultsRename, RewrittenHitTakesTheNewNameAndDropsTheSidecarFlag) {
    SearchHit sidecar = hit("/p/r/._x");
    sidecar.item.isAppleDoubleSidecar = true;
    sidecar.item.logicalSize = 4096;
    sidecar.relativePath.clear();
    auto results = list({sidecar});
    const auto outcome = renameHits(results, {pair("/p/r/._x", "/p/r/y")});
    ASSERT_EQ(outcome.rewritten.size(), 1u);
    const SearchHit& after = results.hits()[0];
    EXPECT_EQ(after, outcome.rewritten[0]);
    EXPECT_EQ(after.item.name, "y");
    EXPECT_FALSE(after.item.isAppleDoubleSidecar);
    EXPECT_EQ(after.item.id, sidecar.item.id);
    EXPECT_EQ(after.item.logicalSize, 4096);
    EXPECT_EQ(after.relativePath, std::vector<std::string>{"y"});  // an empty relative path gets the name
    EXPECT_EQ(after.depth, sidecar.depth);
}

// The rename rules applied the plain way: every pair against every hit.
struct NaiveResult {
    std::vector<SearchHit> hits;
    FSPath root, returnPath;
    SearchResultsRenameOutcome outcome;
};

NaiveResult naiveRename(std::vector<SearchHit> hits, FSPath root, FSPath returnPath, const std::vector<RenamePair>& pairs) {
    SearchResultsRenameOutcome outcome;
    const auto follow = [](FSPath& path, const FSPath& from, const FSPath& to) {
        if (!(path == from) && !path.isDescendant(from, false)) return false;
        auto rest = std::vector<std::string>(path.components().begin() + static_cast<std::ptrdiff_t>(from.components().size()),
                                             path.components().end());
        path = to;
        for (auto& name : rest) path = path.appending(name);
        return true;
    };
    for (const auto& [from, to] : pairs) {
        const auto name = to.lastComponent();
        if (!name) continue;
        for (auto& h : hits) {
            if (h.path == from) {
                h.path = to;
                h.item.name = *name;
                h.item.isAppleDoubleSidecar = false;
                if (h.relativePath.empty()) h.relativePath = {*name};
                else h.relativePath.back() = *name;
                outcome.rewritten.push_back(h);
            } else if (h.path.isDescendant(from, false)) {
                const auto k = h.path.components().size() - from.components().size();
                follow(h.path, from, to);
                if (h.relativePath.size() > k) h.relativePath[h.relativePath.size() - k - 1] = *name;
                outcome.descendantsMoved = true;
            }
        }
        if (follow(root, from, to)) outcome.rootMoved = true;
        if (follow(returnPath, from, to)) outcome.returnMoved = true;
    }
    return {std::move(hits), std::move(root), std::move(returnPath), std::move(outcome)};
}

TEST(SearchResultsRename, AgreesWithThePlainRulesOnRandomTreesAndChains) {
    std::mt19937 random(7031);
    const std::vector<std::string> letters = {"a", "b", "c", "d", "e"};
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };

    for (int round = 0; round < 400; ++round) {
        // A random tree below /p: the list's root /p/r and a sibling /p/q.
        std::set<std::string> tree = {"/p", "/p/r", "/p/q"};
        for (int i = 0; i < 14; ++i) {
            std::vector<std::string> nodes(tree.begin(), tree.end());
            const std::string& parent = nodes[pick(nodes.size())];
            if (std::count(parent.begin(), parent.end(), '/') < 5) tree.insert(parent + "/" + letters[pick(3)]);
        }
        std::vector<SearchHit> hits;
        std::uint64_t ino = 1;
        for (const auto& node : tree) {
            if (!node.starts_with("/p/r/") || pick(3) == 0) continue;
            const bool hasChildren = std::any_of(tree.begin(), tree.end(), [&](const std::string& other) {
                return other.starts_with(node + "/");
            });
            hits.push_back(hit(node, hasChildren ? FileKind::directory : FileKind::file, ino++));
        }
        std::shuffle(hits.begin(), hits.end(), random);
        std::vector<std::string> nodes(tree.begin(), tree.end());
        const std::string returnPath = nodes[pick(nodes.size())];

        // Renames and moves, each on the tree as the ones before left it.
        std::vector<RenamePair> pairs;
        const std::size_t count = 1 + pick(4);
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::string> current(tree.begin(), tree.end());
            const std::string from = pick(8) == 0 ? "/p/r/zz" : current[pick(current.size())];
            if (pick(12) == 0) {
                pairs.push_back(pair(from, "/"));
                continue;
            }
            // Mostly a new name in place; sometimes a move into another folder.
            std::string parent = from.substr(0, from.rfind('/'));
            if (pick(3) == 0) {
                const std::string other = current[pick(current.size())];
                if (other != from && !other.starts_with(from + "/")) parent = other;
            }
            std::string to;
            for (const auto& letter : letters) {
                const std::string candidate = (parent.empty() ? "" : parent) + "/" + letter + letter;
                if (!tree.contains(candidate)) {
                    to = candidate;
                    break;
                }
            }
            if (to.empty() || !tree.contains(from)) {
                pairs.push_back(pair(from, to.empty() ? from + "x" : to));
                continue;
            }
            std::set<std::string> moved;
            for (const auto& node : tree) {
                if (node == from) moved.insert(to);
                else if (node.starts_with(from + "/")) moved.insert(to + node.substr(from.size()));
                else moved.insert(node);
            }
            tree = std::move(moved);
            pairs.push_back(pair(from, to));
        }

        auto results = list(hits, returnPath);
        const auto before = results;
        const auto outcome = renameHits(results, pairs);
        const auto expected = naiveRename(before.hits(), before.root, before.returnTo.location.path, pairs);

        std::string trace;
        for (const auto& [from, to] : pairs) trace += from.posix() + " -> " + to.posix() + "; ";
        SCOPED_TRACE(trace);
        ASSERT_EQ(results.hits(), expected.hits);
        ASSERT_EQ(results.root, expected.root);
        ASSERT_EQ(results.returnTo.location.path, expected.returnPath);
        ASSERT_EQ(outcome, expected.outcome);
        for (const auto& h : results.hits()) ASSERT_EQ(results.hit(h.item.id)->path, h.path);
        if (outcome.isEmpty()) {
            ASSERT_EQ(results, before);
        }
    }
}

}  // namespace ZORVIK_UNITY_ID
