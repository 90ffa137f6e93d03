#include "AppShell/Connect/SMB/SMBMountMatcher.h"
#include "AppShell/Connect/SMB/ServerPlaceResolver.h"

#include "AppShell/Connect/SMB/SMBTesting.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "RemoteFS/Connections/ServerPlace.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using filekitcore::Uuid;
using netshares::MountedShare;
using remotefs::SMBProfile;
using testing::FakeResolver;
using testing::share;

SMBProfile profile(std::string host, std::string user) {
    SMBProfile p;
    p.id = Uuid::random();
    p.name = host;
    p.host = std::move(host);
    p.user = std::move(user);
    return p;
}

MountedShare mountOf(std::string point, std::string host, std::optional<std::string> user) {
    MountedShare m;
    m.mountPoint = std::move(point);
    m.host = std::move(host);
    m.user = std::move(user);
    m.share = "s";
    m.mntFrom = "//" + m.host + "/s";
    return m;
}

struct MountMatching : ::testing::Test {
    filekitcore::ManualMainQueue queue;
    filekitcore::WorkerPool workers{"smb-match-test", 2};
    std::vector<SMBProfile> profiles;
    std::vector<MountedShare> mounts;
    std::map<std::string, Uuid> tabs;
    FakeResolver resolver;
    std::shared_ptr<SMBMountMatcher> matcher;

    void makeMatcher() {
        matcher = SMBMountMatcher::make(
            {[this] { return profiles; }, [this] { return mounts; }, resolver.function(),
             [this](const std::string& point) -> std::optional<Uuid> {
                 const auto found = tabs.find(point);
                 return found == tabs.end() ? std::nullopt : std::optional(found->second);
             }},
            queue, workers);
    }
    std::optional<SMBProfile> resolve(const MountedShare& mount) {
        std::optional<std::optional<SMBProfile>> answer;
        matcher->resolveSMBProfile(mount, [&](std::optional<SMBProfile> p) { answer = std::move(p); });
        EXPECT_TRUE(testing::runUntil(queue, [&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    }
};

TEST_F(MountMatching, TheDeepestMountPointAboveAPathOwnsIt) {
    mounts = {share("/", "//h/root"), share("/media/share", "//h/outer"), share("/media/share/inner", "//h/inner"),
              share("/media/share 1", "//h/spaced")};
    makeMatcher();
    const std::pair<const char*, const char*> cases[] = {
        {"/media/share/inner/x", "/media/share/inner"}, {"/media/share", "/media/share"}, {"/media/share/x", "/media/share"},
        {"/media/share 1/x", "/media/share 1"},        {"/media/share2/x", nullptr},    {"/etc", nullptr},
    };
    for (const auto& [path, owner] : cases) {
        SCOPED_TRACE(path);
        const auto found = matcher->smbOwner(path);
        if (owner) {
            ASSERT_TRUE(found);
            EXPECT_EQ(found->mountPoint, owner);
        } else {
            EXPECT_FALSE(found) << found->mountPoint;
        }
    }
}

TEST_F(MountMatching, InstantMatchUsesAccountsTabsAndHostNamesWithoutLookups) {
    const auto bob = profile("other", "bob");
    const auto anna = profile("FileServer", "DOMAIN\\Anna");
    const auto second = profile("nas", "domain;anna");
    profiles = {bob, anna, second};
    makeMatcher();

    // The tab's profile wins among the candidates; one of another account is ignored.
    const auto mount = mountOf("/media/s", "fileserver", " domain;anna");
    tabs[mount.mountPoint] = bob.id;
    EXPECT_EQ(matcher->smbProfile(mount), anna);
    tabs[mount.mountPoint] = second.id;
    EXPECT_EQ(matcher->smbProfile(mount), second);
    tabs.clear();
    EXPECT_EQ(matcher->smbProfile(mount), anna);
    // Nobody's account: no candidate at all.
    EXPECT_EQ(matcher->smbProfile(mountOf("/media/s", "fileserver", std::nullopt)), std::nullopt);
    EXPECT_TRUE(resolver.lookups().empty());
}

TEST_F(MountMatching, ResolvedMatchesAreCachedForBothCandidates) {
    const auto first = profile("nas", "anna");
    const auto second = profile("nas.local", "anna");
    profiles = {first, second};
    makeMatcher();

    // Equal normalised names need no lookup; the instant match waits for the cache.
    const auto mount = mountOf("/media/s", "NAS._smb._tcp.local.", "anna");
    EXPECT_EQ(matcher->smbProfile(mount), std::nullopt);
    EXPECT_EQ(resolve(mount), first);
    EXPECT_TRUE(resolver.lookups().empty());
    EXPECT_EQ(matcher->cachedMatch(first.id, mount.host), true);
    EXPECT_EQ(matcher->cachedMatch(second.id, mount.host), false);
    EXPECT_EQ(SMBMountMatcher::cacheKey(first.id, "NAS.x"), first.id.upperText() + "|nas.x");
    EXPECT_EQ(matcher->smbProfile(mount), first);
}

TEST_F(MountMatching, AddressesDecideAndFailedLookupsStopWarming) {
    const auto byAddress = profile("files.example", "anna");
    profiles = {byAddress};
    resolver.set({{"files.example", {"10.0.0.5"}}, {"10.0.0.5", {"10.0.0.5"}}});
    makeMatcher();

    EXPECT_EQ(resolve(mountOf("/media/a", "10.0.0.5", "anna")), byAddress);

    // Nothing resolves: no profile, a false entry, and warming that mount again does nothing.
    const auto unknown = mountOf("/media/b", "elsewhere", "anna");
    matcher->warmServerMatch(unknown);
    EXPECT_TRUE(matcher->isWarming(unknown.mountPoint));
    EXPECT_TRUE(testing::runUntil(queue, [&] { return !matcher->isWarming(unknown.mountPoint); }));
    EXPECT_EQ(matcher->cachedMatch(byAddress.id, "elsewhere"), false);
    const auto asked = resolver.lookups().size();
    matcher->warmServerMatch(unknown);
    EXPECT_FALSE(matcher->isWarming(unknown.mountPoint));
    EXPECT_EQ(resolver.lookups().size(), asked);
}

TEST_F(MountMatching, AProfileDeletedDuringTheLookupIsNotReturned) {
    profiles = {profile("nas", "anna")};
    makeMatcher();
    std::optional<std::optional<SMBProfile>> answer;
    matcher->resolveSMBProfile(mountOf("/media/s", "NAS.", "anna"), [&](auto p) { answer = std::move(p); });
    const auto gone = profiles.front().id;
    profiles.clear();
    EXPECT_TRUE(testing::runUntil(queue, [&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(matcher->cachedMatch(gone, "NAS."), std::nullopt);
}

TEST(ServerPlacePath, ComposedThenDecomposedOnDisk) {
    const fs::path root = fs::temp_directory_path() / ("zorvik-place-" + Uuid::random().text());
    const std::string composed = "Caf\xC3\xA9";   // "Café" with one code point
    const std::string decomposed = "Cafe\xCC\x81";  // with a combining accent
    fs::create_directories(root / decomposed / "sub");
    const std::string mountPoint = root.string();
    const auto place = [](std::string path) { return remotefs::ServerPlace(Uuid::random(), "p", "share", std::move(path)); };

    struct Case {
        std::string mountPoint;
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"/media/x/", "", "/media/x/"},
        {"/media/x/", "///", "/media/x/"},
        {"/media/x/", "a//b/", "/media/x/a/b"},
        {mountPoint, "/" + decomposed + "/sub", mountPoint + "/" + decomposed + "/sub"},
        {mountPoint, composed + "/missing", mountPoint + "/" + composed + "/missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ServerPlaceResolver::path(c.mountPoint, place(c.path)), c.expected);
    }
    // Both forms there: the composed one.
    fs::create_directories(root / composed);
    EXPECT_EQ(ServerPlaceResolver::path(mountPoint, place(decomposed)), mountPoint + "/" + composed);
    fs::remove_all(root);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
