#include "FileKitCore/Operations/Conflict.h"
#include "FileKitCore/Operations/Verdict.h"

#include <gtest/gtest.h>

#include <unordered_map>
#include <unordered_set>

namespace zorvik::filekitcore {
namespace ZORVIK_UNITY_ID {

using K = ConflictKind;

TEST(ConflictKind, NamesRoundTripInDeclarationOrder) {
    ASSERT_EQ(allConflictKinds.size(), 14u);
    EXPECT_EQ(allConflictKinds.front(), K::fileCollision);
    EXPECT_EQ(allConflictKinds.back(), K::sourceIncomplete);
    std::unordered_set<std::string_view> names;
    for (std::size_t i = 0; i < allConflictKinds.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(allConflictKinds[i]), i);
        std::string_view name = conflictKindName(allConflictKinds[i]);
        names.insert(name);
        EXPECT_EQ(conflictKindNamed(name), allConflictKinds[i]) << name;
    }
    EXPECT_EQ(names.size(), 14u);
    EXPECT_EQ(conflictKindName(K::normalizationFoldCollision), "normalizationFoldCollision");
    EXPECT_EQ(conflictKindNamed("NameTooLong"), std::nullopt);
    EXPECT_EQ(conflictKindNamed(""), std::nullopt);
    EXPECT_EQ(conflictKindNamed("replace"), std::nullopt);
}

TEST(Verdict, NamesOfPayloadFreeCasesRoundTrip) {
    EXPECT_EQ(Verdict::overwriteWhenOlder().name(), "overwriteWhenOlder");
    EXPECT_EQ(Verdict::replaceInvalidChars().name(), "replaceInvalidChars");
    EXPECT_EQ(Verdict::rename("x").name(), std::nullopt);
    EXPECT_EQ(Verdict::named("skipIdentical"), Verdict::skipIdentical());
    EXPECT_EQ(Verdict::named("cancel"), Verdict::cancel());
    EXPECT_EQ(Verdict::named("rename"), std::nullopt);
    EXPECT_EQ(Verdict::named("fileCollision"), std::nullopt);
}

TEST(Verdict, OfferedListPerKind) {
    const Verdict cancel = Verdict::cancel(), skip = Verdict::skip(), replace = Verdict::replace(),
                  merge = Verdict::merge(), autoRename = Verdict::autoRename(),
                  older = Verdict::overwriteWhenOlder(), identical = Verdict::skipIdentical(),
                  retry = Verdict::retry(), invalid = Verdict::replaceInvalidChars(), rename = Verdict::rename("");
    const std::vector<std::pair<K, std::vector<Verdict>>> table = {
        {K::fileCollision, {cancel, skip, replace, rename, autoRename, older, identical}},
        {K::directoryCollision, {cancel, skip, merge, rename, autoRename}},
        {K::caseFoldCollision, {cancel, skip, rename, autoRename}},
        {K::normalizationFoldCollision, {cancel, skip, rename, autoRename}},
        {K::sourceInternalCollision, {cancel, skip, rename, autoRename}},
        {K::identicalFile, {cancel, skip, identical, replace}},
        {K::sameFile, {cancel, skip, autoRename}},
        {K::nameTooLong, {cancel, skip, rename}},
        {K::pathTooLong, {cancel, skip, rename}},
        {K::invalidCharacter, {cancel, skip, rename, invalid}},
        {K::metadataLoss, {cancel, skip, replace}},
        {K::permissionDenied, {cancel, skip, retry}},
        {K::dataless, {cancel, skip, replace}},
        {K::sourceIncomplete, {cancel, skip, retry}},
    };
    ASSERT_EQ(table.size(), allConflictKinds.size());
    for (const auto& [kind, expected] : table) {
        EXPECT_EQ(Verdict::offered(kind), expected) << conflictKindName(kind);
        for (const Verdict& v : expected) EXPECT_TRUE(v.isOffered(kind)) << conflictKindName(kind);
    }
}

TEST(Verdict, IsOfferedComparesRenameByCaseOnly) {
    struct Row {
        Verdict verdict;
        K kind;
        bool offered;
    };
    const Row rows[] = {
        {Verdict::rename("neu.txt"), K::fileCollision, true},
        {Verdict::rename("neu.txt"), K::nameTooLong, true},
        {Verdict::rename("neu.txt"), K::invalidCharacter, true},
        {Verdict::rename("neu.txt"), K::sameFile, false},
        {Verdict::rename("neu.txt"), K::metadataLoss, false},
        {Verdict::rename(""), K::permissionDenied, false},
        {Verdict::autoRename(), K::sameFile, true},
        {Verdict::replace(), K::sameFile, false},
        {Verdict::merge(), K::fileCollision, false},
        {Verdict::merge(), K::directoryCollision, true},
        {Verdict::retry(), K::dataless, false},
        {Verdict::retry(), K::sourceIncomplete, true},
        {Verdict::overwriteWhenOlder(), K::identicalFile, false},
        {Verdict::replaceInvalidChars(), K::nameTooLong, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.verdict.isOffered(r.kind), r.offered)
            << r.verdict.name().value_or("rename") << " for " << conflictKindName(r.kind);
}

TEST(Verdict, TransferableVerdicts) {
    const std::pair<Verdict, bool> rows[] = {
        {Verdict::cancel(), false},
        {Verdict::skip(), true},
        {Verdict::replace(), true},
        {Verdict::merge(), true},
        {Verdict::autoRename(), true},
        {Verdict::overwriteWhenOlder(), true},
        {Verdict::skipIdentical(), true},
        {Verdict::retry(), false},
        {Verdict::replaceInvalidChars(), true},
        {Verdict::rename(""), false},
        {Verdict::rename("a"), false},
    };
    for (const auto& [verdict, transferable] : rows)
        EXPECT_EQ(verdict.isTransferable(), transferable) << verdict.name().value_or("rename");
}

TEST(Verdict, RenameEqualityFollowsTheName) {
    std::unordered_set<Verdict> set = {Verdict::rename("a"), Verdict::rename("a"), Verdict::rename("b"),
                                       Verdict::rename(""), Verdict::autoRename()};
    EXPECT_EQ(set.size(), 4u);
    EXPECT_EQ(Verdict::rename("a"), Verdict::rename("a"));
    EXPECT_NE(Verdict::rename("a"), Verdict::rename("b"));
    EXPECT_NE(Verdict::rename(""), Verdict::autoRename());
}

TEST(Conflict, AllFourFieldsMakeTheKey) {
    const FSPath src = FSPath::local("/a/x.txt"), dst = FSPath::local("/b/x.txt");
    const Conflict base{K::fileCollision, src, dst, std::nullopt};
    const Conflict variants[] = {
        {K::fileCollision, src, dst, std::string("x.txt")},
        {K::fileCollision, src, dst, std::string("")},
        {K::identicalFile, src, dst, std::nullopt},
        {K::fileCollision, FSPath::local("/a/y.txt"), dst, std::nullopt},
        {K::fileCollision, src, FSPath::local("/c/x.txt"), std::nullopt},
        {K::fileCollision, src, FSPath(FSEndpoint::sftp(SFTPConnectionID{}), "/b/x.txt"), std::nullopt},
    };
    std::unordered_map<Conflict, int> answers;
    answers[base] = 0;
    for (const Conflict& c : variants) {
        EXPECT_NE(c, base);
        answers[c] = 1;
    }
    EXPECT_EQ(answers.size(), 1 + std::size(variants));
    // An equal conflict built again finds the same answer.
    answers[Conflict{K::fileCollision, FSPath::local("/a/x.txt"), FSPath::local("/b/x.txt"), std::nullopt}] = 7;
    EXPECT_EQ(answers.size(), 1 + std::size(variants));
    EXPECT_EQ(answers.at(base), 7);
}

}  // namespace
}  // namespace zorvik::filekitcore
