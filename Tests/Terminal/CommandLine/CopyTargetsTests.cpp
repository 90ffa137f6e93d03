#include "Terminal/CommandLine/CommandLineParser.h"

#include <gtest/gtest.h>

#include <map>

using namespace zorvik::terminal;
using zorvik::filekitcore::FSPath;

namespace ZORVIK_UNITY_ID {

using P = CommandLineParser;

// The shell runs in /w; home is /h.
struct World {
    std::map<std::string, TargetKind> known{
        {"/", TargetKind::directory},         {"/w", TargetKind::directory},
        {"/w/d", TargetKind::directory},      {"/w/src", TargetKind::directory},
        {"/dst", TargetKind::directory},      {"/w/src/a.txt", TargetKind::other},
        {"/h", TargetKind::directory},        {"/h/a", TargetKind::other},
        {"/net", TargetKind::unreachable},    {"/Volumes/Data", TargetKind::directory},
        {"/Volumes/Data/a", TargetKind::other},
    };
    std::vector<std::string> asked;

    P::Exists exists() {
        return [this](const FSPath& path) -> std::optional<TargetKind> {
            const std::string text = path.posix();
            EXPECT_EQ(text.find('\0'), std::string::npos) << "asked about a path holding NUL";
            asked.push_back(text);
            const auto found = known.find(text);
            if (found == known.end()) return std::nullopt;
            return found->second;
        };
    }
};

const FSPath w = FSPath::local("/w");

std::optional<std::string> text(const std::optional<FSPath>& path) {
    if (!path) return std::nullopt;
    return path->posix();
}

TEST(CopyTargets, TargetOfStartedCopies) {
    PaneNames left;
    left.left = "/Volumes/Data";
    struct Row {
        std::string_view line;
        std::optional<std::string> target;
        const PaneNames* names = nullptr;
    };
    const Row rows[] = {
        {"cp a.txt /dst", "/dst"},
        {"cp a.txt /dst/new.txt", "/dst"},
        {"cp a.txt /nowhere/new.txt", std::nullopt},
        {"cp -t /dst a b", "/dst"},
        {"cp --target-directory /dst a", "/dst"},
        {"cp --target-directory=/dst a", "/dst"},
        {"cp -t /dst", "/dst"},
        {"rsync -t a /dst", "/dst"},
        {"cp -t", std::nullopt},
        {"cp a", std::nullopt},
        {"cp -r a d", "/w/d"},
        {"cp -- -a d", "/w/d"},
        {"mv a src/a.txt", "/w/src"},
        {"cp a host:/x", std::nullopt},
        {"scp a /dst", "/dst"},
        {"scp a me@host:", std::nullopt},
        {"cp a /net/x", std::nullopt},
        {"cp a /net", std::nullopt},
        {"cp a /", "/"},
        {"cd d && cp a /dst", "/dst"},
        {"cp a; cp a /dst", std::nullopt},  // the first copy decides, even without a target
        {"ls; sudo cp a ~", "/h"},
        {"cp a ~l", "/Volumes/Data", &left},
        {"cp a ~l", "/w"},  // no left pane: a new file "~l" in /w
        {"cp 'a b' \"/dst\"", "/dst"},
        {"ln -s a", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        World world;
        EXPECT_EQ(text(P::target(row.line, w, "/h", row.names ? *row.names : PaneNames::none(), world.exists())),
                  row.target);
    }
}

TEST(CopyTargets, PreviewTargetOfTypedLines) {
    using PT = P::PreviewTarget;
    struct Row {
        std::string_view line;
        std::optional<PT> preview;
    };
    const Row rows[] = {
        {"cp a.txt /dst", PT::otherPane(FSPath::local("/dst"))},
        {"cp a.txt /dst/new.txt", std::nullopt},
        {"cp -t /dst a", PT::otherPane(FSPath::local("/dst"))},
        {"scp a /dst", std::nullopt},
        {"cd d && cp a /dst", PT::activePane(FSPath::local("/w/d"))},
        {"ls; cd d", PT::activePane(FSPath::local("/w/d"))},
        {"cd d", PT::activePane(FSPath::local("/w/d"))},
        {"cd /w/d/", PT::activePane(FSPath::local("/w/d"))},
        {"cd -- d", PT::activePane(FSPath::local("/w/d"))},
        {"cd -P d", PT::activePane(FSPath::local("/w/d"))},
        {"cd ..", PT::activePane(FSPath::local("/"))},
        {"cd", std::nullopt},
        {"cd -", std::nullopt},
        {"cd d e", std::nullopt},
        {"cd src/a.txt", std::nullopt},
        {"cd missing", std::nullopt},
        {"cd host:d", std::nullopt},
        {"cd /net", std::nullopt},
        {"cd 'd", std::nullopt},
        {"cp a \"/dst", std::nullopt},
        {"cd 'd'", PT::activePane(FSPath::local("/w/d"))},
        {"ls -l", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        World world;
        EXPECT_EQ(P::previewTarget(row.line, w, "/h", PaneNames::none(), world.exists()), row.preview);
    }
}

TEST(CopyTargets, PreviewSourcesOfTypedCopies) {
    PaneNames left;
    left.left = "/Volumes/Data";
    using Sources = std::vector<std::string>;
    struct Row {
        std::string_view line;
        Sources sources;
        const PaneNames* names = nullptr;
    };
    const Row rows[] = {
        {"cp src/a.txt src/b.txt /dst", {"/w/src/a.txt", "/w/src/b.txt"}},
        {"cp -t /dst a b", {"/w/a", "/w/b"}},
        {"cp src/*.txt /dst", {"/w/src/*.txt"}},
        {"cp *.txt /dst", {"/w/*.txt"}},
        {"cp ../x/[ab] /dst", {"/x/[ab]"}},
        {"cp */a.txt /dst", {}},
        {"cp -t", {}},
        {"cp a", {}},
        {"scp a /dst", {}},
        {"cd d", {}},
        {"cp 'a /dst", {}},
        {"cp $f /dst", {}},
        {"cp a`x` /dst", {}},
        {"cp ~bob/a /dst", {}},
        {"cp {a,b} /dst", {}},
        {"cp a{b /dst", {"/w/a{b"}},
        {"cp ~/a /dst", {"/h/a"}},
        {"cp host:a /dst", {}},
        {"cp '' /dst", {}},
        {"cp ~l/a /dst", {"/Volumes/Data/a"}, &left},
        {"cp ~l/a $(pwd)", {}, &left},
        {"cp ~l/a `pwd`", {}, &left},
        {"cp x~l /dst", {}, &left},
        {"cp ~l.txt /dst", {}, &left},
        {"cp ~lib /dst", {}, &left},
        {"cp ~l/a /dst", {}},
        {"cp 'x~l' $(pwd)", {"/w/x~l"}, &left},
        {"cp -t /dst a b -t", {"/w/a", "/w/b"}},
        {"cp ~l/a /dst\ncp $(pwd) x", {}, &left},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(P::previewSources(row.line, "/w", "/h", row.names ? *row.names : PaneNames::none()), row.sources);
    }
    EXPECT_EQ(P::previewSources("cp a /dst", "w", "/h", PaneNames::none()), Sources{});
}

TEST(CopyTargets, PreviewSourceFolderAndCursor) {
    using PS = P::PreviewSource;
    struct Row {
        std::string_view line;
        FSPath cwd;
        std::optional<PS> preview;
    };
    const Row rows[] = {
        {"cp src/a.txt src/b.txt /dst", w, PS{FSPath::local("/w/src"), "a.txt"}},
        {"cp src/b.txt src/a.txt /dst", w, PS{FSPath::local("/w/src"), "a.txt"}},
        {"cp src/*.txt /dst", w, PS{FSPath::local("/w/src"), std::nullopt}},
        {"cp src/*.txt src/a.txt /dst", w, PS{FSPath::local("/w/src"), "a.txt"}},
        {"cp */a.txt /dst", w, std::nullopt},
        {"cp src/a.txt d/x /dst", w, std::nullopt},
        {"cp a.txt /dst", FSPath::local("/w/src"), std::nullopt},
        {"cp src/b.txt /dst", w, std::nullopt},
        {"cp /net /dst", w, std::nullopt},
        {"cp /nowhere/* /dst", w, std::nullopt},
        {"cp /h/a /dst", w, PS{FSPath::local("/h"), "a"}},
        {"cp d src /dst", w, std::nullopt},
        {"cp src/a.txt /dst", FSPath(zorvik::filekitcore::FSEndpoint::archive({}), "/w"), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        World world;
        world.known["/w/d/x"] = TargetKind::other;
        EXPECT_EQ(P::previewSource(row.line, row.cwd, "/h", PaneNames::none(), world.exists()), row.preview);
    }
}

TEST(CopyTargets, ManySourcesGiveNoPreview) {
    World world;
    std::string line = "cp";
    for (int i = 0; i < 32; ++i) line += " src/a.txt";
    EXPECT_TRUE(P::previewSource(line + " /dst", w, "/h", PaneNames::none(), world.exists()).has_value());
    EXPECT_FALSE(P::previewSource(line + " src/a.txt /dst", w, "/h", PaneNames::none(), world.exists()));
}

TEST(CopyTargets, TenThousandSegmentsAndLongWords) {
    std::string line;
    for (int i = 0; i < 10'000; ++i) line += "X=1 ls a;";
    World world;
    EXPECT_EQ(text(P::target(line + "cp a /dst", w, "/h", PaneNames::none(), world.exists())), "/dst");
    EXPECT_EQ(P::previewTarget(line + "cd d", w, "/h", PaneNames::none(), world.exists()),
              P::PreviewTarget::activePane(FSPath::local("/w/d")));
    EXPECT_EQ(P::sshTarget(line + "ssh example", "/h"), (SSHTarget{"example", {}, {}, "example"}));
    const std::string longName(100'000, 'n');
    EXPECT_EQ(P::previewSources("cp " + longName + " /dst", "/w", "/h", PaneNames::none()),
              std::vector<std::string>{"/w/" + longName});
}

TEST(CopyTargets, WordsHoldingNULAreNeverProbed) {
    // The probe fails the test when it is asked about a path holding NUL.
    const std::string nul("a\0b", 3);
    const std::string lines[] = {"cp x " + nul, "cp -t " + nul + " x", "cd " + nul, "cp " + nul + " /dst",
                                 "cp src/" + nul + "* /dst", "cp x ~l"};
    PaneNames names;
    names.left = "/Volumes/" + nul;  // unusable: the word stays literal
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        World world;
        P::target(line, w, "/h", names, world.exists());
        P::previewTarget(line, w, "/h", names, world.exists());
        EXPECT_FALSE(P::previewSource(line, w, "/h", names, world.exists()));
    }
    World world;
    EXPECT_FALSE(P::target("cp x ~/y", w, "/h" + nul, PaneNames::none(), world.exists()));
    EXPECT_EQ(text(P::target("cp " + nul + " /dst", w, "/h", PaneNames::none(), world.exists())), "/dst");
}

}  // namespace ZORVIK_UNITY_ID
