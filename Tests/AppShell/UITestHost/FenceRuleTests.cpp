// The path rules of the fence and the report line of a refused write.

#include "AppShell/UITestHost/FenceRule.h"

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::SFTPConnectionID;

FSPath rawPath(std::vector<std::string> components, bool absolute = true) {
    return FSPath::local(std::move(components), absolute);
}

TEST(UITestFenceRule, WellFormedPaths) {
    const std::vector<std::pair<FSPath, bool>> cases = {
        {FSPath::local("/"), false},
        {FSPath::local("/a"), true},
        {rawPath({"a", "", "b"}), false},
        {rawPath({"a", ".", "b"}), false},
        {rawPath({"a", ".."}), false},
        {rawPath({"a/b"}), false},
        {rawPath({std::string("a\0b", 3)}), false},
        {FSPath::local("relative/path"), false},
        {FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv/x"), true},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(FenceRule::isWellFormed(path), expected) << path.posix();
}

TEST(UITestFenceRule, AdmitsOnlyBelowTheRootWithTheResolvedParentInside) {
    const FSPath root = FSPath::local("/mnt/T");
    const FSPath remote(FSEndpoint::sftp(SFTPConnectionID()), "/mnt/T/f");
    struct Case {
        const char* name;
        FSPath path;
        std::optional<FSPath> parent;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"the root itself", FSPath::local("/mnt/T"), FSPath::local("/mnt"), false},
        {"a file in the root", FSPath::local("/mnt/T/f"), FSPath::local("/mnt/T"), true},
        {"deeper, parent resolved inside", FSPath::local("/mnt/T/d/f"), FSPath::local("/mnt/T/d"), true},
        {"parent not resolved", FSPath::local("/mnt/T/d/f"), std::nullopt, false},
        {"letter case differs", FSPath::local("/mnt/t/f"), FSPath::local("/mnt/t"), false},
        {"inside, parent resolves outside", FSPath::local("/mnt/T/link/f"), FSPath::local("/srv/elsewhere"), false},
        {"outside, parent resolves inside", FSPath::local("/srv/link/f"), FSPath::local("/mnt/T/d"), false},
        {"other endpoint", remote, FSPath::local("/mnt/T"), false},
        {"resolved parent not well-formed", FSPath::local("/mnt/T/d/f"), rawPath({"mnt", "T", ".."}), false},
        {"path not well-formed", rawPath({"mnt", "T", "..", "f"}), FSPath::local("/mnt/T"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(FenceRule::admits(c.path, root, c.parent), c.expected) << c.name;
    EXPECT_FALSE(FenceRule::admits(FSPath::local("/a/b"), FSPath::local("/"), FSPath::local("/a")))
        << "a root that is not well-formed admits nothing";
}

TEST(UITestFenceRule, ReportLinesAndMethodNames) {
    EXPECT_EQ(FenceViolation::reportPrefix.size(), 39u);
    const FenceViolation local{FenceMethod::removeFile, FSPath::local("/mnt/T/f")};
    EXPECT_EQ(local.reportLine(), "Zorvik UITest: Schreibriegel verletzt: removeFile /mnt/T/f");
    const FenceViolation remote{FenceMethod::removeFile, FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/mnt/T/f")};
    EXPECT_EQ(remote.reportLine(), local.reportLine());
    EXPECT_EQ((FenceViolation{FenceMethod::keymapTrash, FSPath::local("/")}).reportLine(),
              "Zorvik UITest: Schreibriegel verletzt: keymapTrash /");
    EXPECT_EQ((FenceViolation{FenceMethod::commit, FSPath::local("a/b")}).reportLine(),
              "Zorvik UITest: Schreibriegel verletzt: commit a/b");

    const std::vector<std::string> names = {"createExclusive", "copyContents",  "writeContents",   "adoptMetadata",
                                            "commit",          "removeFile",    "makeDirectory",   "removeDirectory",
                                            "trashItem",       "relocate",      "keymapTrash"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto method = fenceMethodNamed(names[i]);
        ASSERT_TRUE(method) << names[i];
        EXPECT_EQ(static_cast<std::size_t>(*method), i);
        EXPECT_EQ(fenceMethodName(*method), names[i]);
    }
    EXPECT_FALSE(fenceMethodNamed("RemoveFile"));
    EXPECT_FALSE(fenceMethodNamed(""));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
