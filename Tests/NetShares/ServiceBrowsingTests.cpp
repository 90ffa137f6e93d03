#include "FileKitCore/Concurrency/MainQueue.h"
#include "NetShares/ServiceBrowsing.h"
#include "NetShares/ShareListing.h"

#include <gtest/gtest.h>

#include <optional>

namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using zorvik::filekitcore::ManualMainQueue;
using zorvik::netshares::AvahiServiceBrowser;
using zorvik::netshares::BrowsedService;
using zorvik::netshares::ServiceBrowseIssue;
using zorvik::netshares::SmbclientShareLister;

TEST(BrowsedService, FullNamesAndSuggestedHosts) {
    EXPECT_EQ(BrowsedService::fullName("a", "_smb._tcp", "local."), "a._smb._tcp.local.");
    EXPECT_EQ(BrowsedService::fullName("a", "_smb._tcp", "local.."), "a._smb._tcp.local.");
    EXPECT_EQ(BrowsedService::fullName("a", "_smb._tcp", ""), "a._smb._tcp");
    EXPECT_EQ(BrowsedService::fullName("a", "_smb._tcp", ".."), "a._smb._tcp");
    EXPECT_TRUE((BrowsedService{"a", "_smb._tcp", "local."}).isSMB());
    EXPECT_FALSE((BrowsedService{"a", "_sftp-ssh._tcp", "local."}).isSMB());

    const std::vector<std::pair<std::string, std::string>> hosts = {
        {"nas", "nas"},
        {"nas.local", "nas.local"},
        {"nas-1_b.lan", "nas-1_b.lan"},
        {"Office NAS", "Office-NAS.local"},
        {"Tim's Mac (2)", "Tims-Mac-2.local"},
        {"B\xC3\xBCro", "Bro.local"},
        {"my.server (old)", "myserver-old.local"},
        {"A B", "A-B.local"},
        {"   ", "---.local"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"", ""},
        // Kept as announced: the host rules of the SSH and SMB code refuse it.
        {"-oProxyCommand=x", "-oProxyCommandx.local"},
    };
    for (const auto& [name, host] : hosts) EXPECT_EQ((BrowsedService{name, "_smb._tcp", "local."}).suggestedHost(), host) << name;
}

TEST(BrowsedService, AnnouncedNamesAreNoListingHosts) {
    for (const std::string name : {"-oProxyCommand=x", "-L", "--help me"}) {
        const auto host = BrowsedService{name, "_smb._tcp", "local."}.suggestedHost();
        EXPECT_EQ(SmbclientShareLister::arguments(host, "alice", 445, false), std::nullopt) << host;
    }
}

struct Recorder {
    std::vector<std::vector<BrowsedService>> changes;
    std::vector<ServiceBrowseIssue> issues;
    AvahiServiceBrowser::OnChange onChange() {
        return [this](const std::vector<BrowsedService>& list) { changes.push_back(list); };
    }
    AvahiServiceBrowser::OnIssue onIssue() {
        return [this](ServiceBrowseIssue issue) { issues.push_back(issue); };
    }
};

TEST(AvahiServiceBrowser, MergesPerTypeListsAndDropsOldGenerations) {
    ManualMainQueue queue;
    AvahiServiceBrowser browser(queue);
    Recorder recorder;
    browser.start({"_smb._tcp", "_sftp-ssh._tcp"}, recorder.onChange(), recorder.onIssue());
    const auto g = browser.generation();
    const BrowsedService smb{"zeta", "_smb._tcp", "local."};
    const BrowsedService sftp{"alpha", "_sftp-ssh._tcp", "local."};
    browser.receive({smb}, "_smb._tcp", g);
    browser.receive({sftp, sftp}, "_sftp-ssh._tcp", g);
    ASSERT_EQ(recorder.changes.size(), 2u);
    EXPECT_EQ(recorder.changes[1], (std::vector<BrowsedService>{sftp, sftp, smb}));
    // A list replaces that type's earlier one.
    browser.receive({}, "_sftp-ssh._tcp", g);
    EXPECT_EQ(recorder.changes.back(), std::vector<BrowsedService>{smb});

    // A second start: the first start's reports are dropped and the lists begin empty.
    Recorder second;
    browser.start({"_smb._tcp"}, second.onChange(), second.onIssue());
    browser.receive({sftp}, "_sftp-ssh._tcp", g);
    browser.report(ServiceBrowseIssue::failed, g);
    EXPECT_TRUE(second.changes.empty());
    EXPECT_TRUE(second.issues.empty());
    browser.receive({smb}, "_smb._tcp", browser.generation());
    EXPECT_EQ(second.changes.back(), std::vector<BrowsedService>{smb});
    const auto current = browser.generation();
    browser.stop();
    browser.receive({smb}, "_smb._tcp", current);
    EXPECT_EQ(second.changes.size(), 1u);
    EXPECT_EQ(recorder.changes.size(), 3u);
    queue.drain();
}

TEST(AvahiServiceBrowser, AThousandServicesSortedByFullName) {
    ManualMainQueue queue;
    AvahiServiceBrowser browser(queue);
    Recorder recorder;
    browser.start({}, recorder.onChange(), recorder.onIssue());
    std::vector<BrowsedService> services;
    for (int i = 999; i >= 0; --i) services.push_back({"server " + std::to_string(i), "_smb._tcp", "local."});
    browser.receive(services, "_smb._tcp", browser.generation());
    ASSERT_EQ(recorder.changes.size(), 1u);
    const auto& list = recorder.changes[0];
    ASSERT_EQ(list.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const auto& a, const auto& b) { return a.fullName() < b.fullName(); }));
    browser.stop();
}

TEST(AvahiServiceBrowser, WithoutADaemonTheIssueIsFailed) {
    ManualMainQueue queue;
    AvahiServiceBrowser browser(queue);
    Recorder recorder;
    browser.start({"_smb._tcp", "_sftp-ssh._tcp"}, recorder.onChange(), recorder.onIssue());
    // With a daemon running nothing is reported here; without one the start reports at once.
    if (!queue.waitForWork(2s)) {
        browser.stop();
        GTEST_SKIP() << "an Avahi daemon answers on this machine";
    }
    queue.drain();
    EXPECT_EQ(recorder.issues, std::vector<ServiceBrowseIssue>{ServiceBrowseIssue::failed});
    browser.start({}, recorder.onChange(), recorder.onIssue());
    browser.stop();
}

}  // namespace ZORVIK_UNITY_ID
