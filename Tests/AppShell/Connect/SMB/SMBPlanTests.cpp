#include "AppShell/Connect/SMB/SMBConnector.h"

#include "AppShell/Connect/SMB/SMBTesting.h"

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using netshares::MountedShare;
using testing::FakeResolver;
using testing::share;
using Plan = SMBConnector::Plan;

Plan reuse(const MountedShare& m) { return {Plan::Reuse{m}}; }
Plan mountVia(std::string name, std::string other) { return {Plan::Mount{name, name, std::move(other)}}; }
Plan mountDirect(std::string host) { return {Plan::Mount{std::move(host), std::nullopt, std::nullopt}}; }
Plan blocked(std::string actual) { return {Plan::Blocked{std::move(actual)}}; }

std::string text(const Plan& plan) {
    if (const auto* r = std::get_if<Plan::Reuse>(&plan.value)) return "reuse " + r->mount.mountPoint;
    if (const auto* m = std::get_if<Plan::Mount>(&plan.value))
        return "mount " + m->host + " via " + m->via.value_or("-") + " other " + m->other.value_or("-");
    return "blocked " + std::get<Plan::Blocked>(plan.value).actual;
}

TEST(SMBPlan, Table) {
    FakeResolver resolver;
    resolver.set({
        {"nas.corp", {"10.0.0.9", "10.0.0.10", "fd00::9"}},
        {"nas.local", {"10.0.0.9"}},
        {"NAS.local.", {"10.0.0.9"}},
        {"10.0.0.9", {"10.0.0.9"}},
        {"10.0.0.10", {"10.0.0.10"}},
        {"files", {"10.0.0.20"}},
        {"files.local", {"10.0.0.99"}},
        {"10.0.0.20", {"10.0.0.20"}},
    });
    const auto decomposedShare = std::string("Cafe\xCC\x81");
    const auto annaTeam = share("/media/team", "//CORP;anna@nas.corp/Team");
    const auto annaCafe = share("/media/cafe", "//anna@nas.corp/" + decomposedShare);
    const auto bob = share("/media/bob", "//bob@nas.corp/Team");
    const auto bobByAddress = share("/media/bob10", "//bob@10.0.0.10/Team");
    const auto bobByLocal = share("/media/boblocal", "//bob@NAS.local./Team");
    const auto guest = share("/media/guest", "//nas.corp/Team");
    const auto bobFiles = share("/media/files", "//bob@files/x");
    const auto bobLiteral = share("/media/lit", "//bob@10.0.0.20/x");
    auto bobV6 = share("/media/v6", "//bob@v6/x");
    bobV6.host = "fd00::1";

    struct Case {
        const char* name;
        std::vector<MountedShare> mounts;
        std::string host, share, user;
        Plan expected;
    };
    const Case cases[] = {
        {"no mounts: the host as given", {}, "nas.corp", "Team", "anna", mountDirect("nas.corp")},
        {"account spellings and share case", {bob, annaTeam}, "NAS.corp.", "team", " corp\\ANNA", reuse(annaTeam)},
        {"composed share matches decomposed", {annaCafe}, "nas.corp", "caf\xC3\xA9", "anna", reuse(annaCafe)},
        {"other share of the same account", {annaTeam}, "nas.corp", "Other", "corp;anna", mountDirect("nas.corp")},
        {"smallest IPv4 in text order", {bob}, "nas.corp", "Team", "anna", mountVia("10.0.0.10", "bob")},
        {"first address taken: <label>.local", {bob, bobByAddress}, "nas.corp", "Team", "anna", mountVia("nas.local", "bob")},
        {"every name taken", {bob, bobByAddress, bobByLocal}, "nas.corp", "Team", "anna", blocked("bob")},
        {"a guest mount has no account", {guest}, "nas.corp", "Team", "anna", mountVia("10.0.0.10", "")},
        {".local of another server is no candidate", {bobFiles, share("/media/f2", "//bob@10.0.0.20/y")}, "files", "x", "anna",
         blocked("bob")},
        {"a literal is the only candidate", {bobFiles}, "10.0.0.20", "x", "anna", mountVia("10.0.0.20", "bob")},
        {"a taken literal blocks", {bobLiteral}, "10.0.0.20", "x", "anna", blocked("bob")},
        {"an IPv6 literal", {bobV6}, "fd00::1", "x", "anna", blocked("bob")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(SMBConnector::plan(c.mounts, c.host, c.share, c.user, resolver.function())), text(c.expected));
    }
}

TEST(SMBPlan, EqualNamesNeedNoResolutionAndEachNameResolvesOnce) {
    FakeResolver resolver;
    const auto m = share("/media/t", "//anna@NAS._smb._tcp.local./Team");
    EXPECT_EQ(SMBConnector::plan({m}, "nas", "TEAM", "Anna", resolver.function()), reuse(m));
    EXPECT_TRUE(SMBConnector::sessionMayBeShared({m}, "NAS.", "anna", resolver.function()));
    EXPECT_TRUE(resolver.lookups().empty());

    // Three mounts on other names: the profile's host is resolved once per computation.
    resolver.set({{"nas", {"10.0.0.1"}}});
    const std::vector<MountedShare> others = {share("/a", "//x@a/s"), share("/b", "//x@b/s"), share("/c", "//x@c/s")};
    SMBConnector::plan(others, "nas", "s", "anna", resolver.function());
    const auto asked = resolver.lookups();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "nas"), 1);
    // The session test only looks at mounts of the same account.
    EXPECT_FALSE(SMBConnector::sessionMayBeShared(others, "nas", "anna", resolver.function()));
}

TEST(SMBPlan, NamesLiteralsAndTheNote) {
    const std::pair<const char*, const char*> keys[] = {
        {"NAS.", "nas"}, {"nas._smb._tcp.local", "nas"}, {"nas._smb._tcp", "nas"}, {"Nas.Local..", "nas"},
        {"nas.local.local", "nas.local"}, {"files.corp", "files.corp"},
    };
    for (const auto& [host, key] : keys) EXPECT_EQ(SMBConnector::nameKey(host), key) << host;
    for (const auto* literal : {"", "10.0.0.1", "::1", "fe80::1%eth0", "1.2"}) EXPECT_TRUE(SMBConnector::isAddressLiteral(literal));
    for (const auto* name : {"nas", "10.0.0.1a", "host-1"}) EXPECT_FALSE(SMBConnector::isAddressLiteral(name));

    EXPECT_EQ(SMBConnector::secondNameNote("Büro", "bob", "anna", "10.0.0.10"), "Büro ist schon als bob verbunden; anna über 10.0.0.10");
    EXPECT_EQ(SMBConnector::secondNameNote("Büro", "", "anna", "nas.local"), "Büro ist schon als  verbunden; anna über nas.local");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
