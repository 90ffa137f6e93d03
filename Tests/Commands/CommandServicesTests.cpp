#include "Commands/CommandServices.h"

#include <gtest/gtest.h>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using filekitcore::ConflictKind;
using filekitcore::FSPath;
using filekitcore::Verdict;

TEST(CommandServices, NameRequestPurpose) {
    using P = NameRequest::Purpose;
    EXPECT_EQ(NameRequest("Neuer Ordner", "").purpose, P::newFolder);
    EXPECT_EQ(NameRequest("Umbenennen", "a.txt").purpose, P::rename);
    EXPECT_EQ(NameRequest("Neue Datei", "a.txt", P::newFile).purpose, P::newFile);
    EXPECT_EQ(NameRequest("Umbenennen", "", P::rename).purpose, P::rename);
}

TEST(CommandServices, BuiltInOperationDefaults) {
    const OperationDefaults defaults;
    EXPECT_TRUE(defaults.presets.empty());
    EXPECT_TRUE(defaults.undoPolicy.captures);
    using K = ConflictKind;
    const std::unordered_map<ConflictKind, Verdict> expected{
        {K::fileCollision, Verdict::overwriteWhenOlder()}, {K::directoryCollision, Verdict::merge()},
        {K::caseFoldCollision, Verdict::autoRename()},     {K::normalizationFoldCollision, Verdict::autoRename()},
        {K::sourceInternalCollision, Verdict::skip()},     {K::identicalFile, Verdict::skipIdentical()},
        {K::sameFile, Verdict::skip()},                    {K::nameTooLong, Verdict::skip()},
        {K::pathTooLong, Verdict::skip()},                 {K::invalidCharacter, Verdict::skip()},
        {K::metadataLoss, Verdict::skip()},                {K::permissionDenied, Verdict::skip()},
        {K::dataless, Verdict::skip()},                    {K::sourceIncomplete, Verdict::skip()},
    };
    EXPECT_EQ(defaults.unattendedPresets, expected);

    OperationDefaults changed;
    EXPECT_EQ(changed, defaults);
    changed.undoPolicy.captures = false;
    EXPECT_NE(changed, defaults);
    changed = defaults;
    changed.presets.insert_or_assign(ConflictKind::fileCollision, Verdict::replace());
    EXPECT_NE(changed, defaults);
}

TEST(CommandServices, ResolverDefaultsAnswerFalse) {
    struct Minimal final : VolumeResolver {
        void fsTypeName(const FSPath&, std::function<void(std::string)> answer) override { answer("ext4"); }
        void watcherStatus(const FSPath&, std::function<void(WatcherStatus)> answer) override {
            answer(WatcherStatus::events);
        }
    } resolver;
    const FSPath path = FSPath::local("/srv");
    std::vector<VolumeResolver::Answer> answers;
    bool readOnly = true;
    resolver.isReadOnlyShare(path, [&](bool b) { readOnly = b; });
    resolver.isNetworkVolume(path, [&](VolumeResolver::Answer a) { answers.push_back(a); });
    resolver.hasNetworkMount(path, [&](VolumeResolver::Answer a) { answers.push_back(a); });
    EXPECT_FALSE(readOnly);
    EXPECT_EQ(answers, (std::vector<VolumeResolver::Answer>{false, false}));
}

}  // namespace
}  // namespace zorvik::commands
