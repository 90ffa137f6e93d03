#include "Commands/Archives/RoutingVolumeResolver.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using zorvik::filekitcore::ArchiveID;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::SFTPConnectionID;

class RecordingLocal final : public VolumeResolver {
public:
    void fsTypeName(const FSPath& p, std::function<void(std::string)> a) override {
        asked.push_back(p);
        a("ext4");
    }
    void watcherStatus(const FSPath& p, std::function<void(WatcherStatus)> a) override {
        asked.push_back(p);
        a(WatcherStatus::events);
    }
    void isReadOnlyShare(const FSPath& p, std::function<void(bool)> a) override {
        asked.push_back(p);
        a(true);
    }
    void isNetworkVolume(const FSPath& p, std::function<void(Answer)> a) override {
        asked.push_back(p);
        a(true);
    }
    void hasNetworkMount(const FSPath& p, std::function<void(Answer)> a) override {
        asked.push_back(p);
        a(std::unexpected(VolumeAnswerError()));
    }
    std::vector<FSPath> asked;
};

struct Answers {
    std::string type;
    WatcherStatus watcher = WatcherStatus::events;
    bool readOnly = false;
    VolumeResolver::Answer network = false;
    VolumeResolver::Answer mountBelow = false;
    bool operator==(const Answers&) const = default;
};

Answers ask(VolumeResolver& r, const FSPath& p) {
    Answers out;
    r.fsTypeName(p, [&](std::string t) { out.type = std::move(t); });
    r.watcherStatus(p, [&](WatcherStatus s) { out.watcher = s; });
    r.isReadOnlyShare(p, [&](bool b) { out.readOnly = b; });
    r.isNetworkVolume(p, [&](VolumeResolver::Answer a) { out.network = a; });
    r.hasNetworkMount(p, [&](VolumeResolver::Answer a) { out.mountBelow = a; });
    return out;
}

TEST(RoutingVolumeResolverTest, AnswersByEndpoint) {
    auto local = std::make_shared<RecordingLocal>();
    const ArchiveID known, unknown;
    const FSPath archiveFile = FSPath::local("/data/a.zip");
    RoutingVolumeResolver resolver(local, [&](const ArchiveID& id, auto answer) {
        answer(id == known ? std::optional(archiveFile) : std::nullopt);
    });

    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), "/srv/x");
    EXPECT_EQ(ask(resolver, server), (Answers{"sftp", WatcherStatus::polling, false, false, false}));
    EXPECT_TRUE(local->asked.empty());

    const Answers inArchive{"ext4", WatcherStatus::unavailable, false, true, false};
    EXPECT_EQ(ask(resolver, FSPath(FSEndpoint::archive(known), {}, true)), inArchive);
    EXPECT_EQ(ask(resolver, FSPath(FSEndpoint::archive(known), {"a", "b", "c"}, true)), inArchive);
    for (const auto& p : local->asked) EXPECT_EQ(p, archiveFile);

    const Answers gone = ask(resolver, FSPath(FSEndpoint::archive(unknown), {}, true));
    EXPECT_EQ(gone.type, "");
    EXPECT_EQ(gone.network, VolumeResolver::Answer(std::unexpected(VolumeAnswerError())));

    const Answers plain = ask(resolver, FSPath::local("/home"));
    EXPECT_EQ(plain, (Answers{"ext4", WatcherStatus::events, true, true, std::unexpected(VolumeAnswerError())}));
}

TEST(RoutingVolumeResolverTest, ArchiveStagedFromElsewhereCountsAsNetwork) {
    auto local = std::make_shared<RecordingLocal>();
    RoutingVolumeResolver resolver(local, [](const ArchiveID&, auto answer) {
        answer(FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv/a.zip"));
    });
    const Answers a = ask(resolver, FSPath(FSEndpoint::archive(ArchiveID()), {}, true));
    EXPECT_EQ(a.type, "");
    EXPECT_EQ(a.network, VolumeResolver::Answer(true));
    EXPECT_TRUE(local->asked.empty());
}

}  // namespace ZORVIK_UNITY_ID
