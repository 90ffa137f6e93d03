#include "FileOps/Leftovers/LeftoverJob.h"

#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"

#include <algorithm>
#include <ranges>
#include <string>
#include <utility>

namespace zorvik::fileops {

using filekitcore::FSPath;

LeftoverJob::LeftoverJob(std::uint64_t token, std::vector<JobRecord> records, std::unordered_set<FSPath> covered)
    : token_(token), records_(std::move(records)), covered_(std::move(covered)) {}

std::uint64_t LeftoverJob::newToken() {
    // The bytes of a random UUID that carry no version or variant bits.
    const auto uuid = filekitcore::Uuid::random();
    std::uint64_t token = 0;
    for (const std::size_t i : {0, 1, 2, 3, 4, 5, 10, 11}) token = token << 8 | uuid.bytes[i];
    return token;
}

namespace {

struct Group {
    VolumeKey volume;
    std::vector<std::string> folders;
    std::vector<FSPath> paths;
};

using Memo = std::vector<std::pair<std::string, VolumeKey>>;

// The key of a folder below one already resolved, without a mount lookup.
std::optional<VolumeKey> fromMemo(const Memo& memo, const std::string& text) {
    for (const auto& [folder, key] : memo) {
        if (text == folder) return key;
        const std::string prefix = folder == "/" ? std::string("/") : folder + "/";
        if (text.starts_with(prefix)) return key.appendingPath(std::string_view(text).substr(prefix.size()));
    }
    return std::nullopt;
}

// The key of the folder or of its nearest ancestor that has one, with the folder's remaining
// names appended.
std::optional<VolumeKey> resolved(const LeftoverVolumes& volumes, const FSPath& folder) {
    std::vector<std::string> names;
    FSPath current = folder;
    for (;;) {
        if (auto key = volumes.keyForFolder(current)) {
            for (const auto& name : names | std::views::reverse) key = key->appending(name);
            return key;
        }
        auto name = current.lastComponent();
        auto parent = current.parent();
        if (!name || !parent) return std::nullopt;
        names.push_back(std::move(*name));
        current = std::move(*parent);
    }
}

}  // namespace

std::shared_ptr<LeftoverJob> LeftoverJob::begin(const std::vector<FSPath>& folders, LeftoverLedger& ledger) {
    std::vector<Group> groups;
    Memo memo;
    for (const auto& folder : folders) {
        std::optional<VolumeKey> key;
        if (folder.isArchive()) continue;
        if (const auto* connection = folder.endpoint().sftpID()) {
            const auto server = ledger.server(*connection);
            if (!server) continue;
            key = VolumeKey::server(server->source, folder.posix(), server->sortedHostKeys());
        } else {
            const std::string text = folder.posix();
            key = fromMemo(memo, text);
            if (!key) {
                key = resolved(ledger.volumes(), folder);
                if (key) memo.emplace_back(text, *key);
            }
        }
        if (!key) continue;

        const VolumeKey root = key->volumeRoot();
        const auto group = std::ranges::find(groups, root, &Group::volume);
        if (group != groups.end()) {
            group->folders.push_back(key->relativePath);
            group->paths.push_back(folder);
        } else {
            groups.push_back(Group{root, {key->relativePath}, {folder}});
        }
    }

    const std::uint64_t token = newToken();
    std::vector<JobRecord> records;
    std::unordered_set<FSPath> covered;
    for (const auto& group : groups) {
        auto record = ledger.recordJob(token, group.volume, group.folders);
        if (!record) continue;  // its folders stay uncovered: their temporaries carry no token
        records.push_back(std::move(*record));
        covered.insert(group.paths.begin(), group.paths.end());
    }
    if (records.empty()) return nullptr;
    return std::make_shared<LeftoverJob>(token, std::move(records), std::move(covered));
}

std::unordered_set<filekitcore::SFTPConnectionID> LeftoverJob::serverConnections() const {
    std::unordered_set<filekitcore::SFTPConnectionID> connections;
    for (const auto& path : covered_)
        if (const auto* connection = path.endpoint().sftpID()) connections.insert(*connection);
    return connections;
}

void LeftoverJob::markLeftBehind() {
    std::lock_guard lock(lock_);
    leftBehind_ = true;
}

bool LeftoverJob::leftBehind() const {
    std::lock_guard lock(lock_);
    return leftBehind_;
}

void LeftoverJob::finish(LeftoverLedger& ledger) {
    if (leftBehind()) {
        ledger.park(records_);
        return;
    }
    for (const auto& record : records_) ledger.discardJobFile(record.file);
}

}  // namespace zorvik::fileops
