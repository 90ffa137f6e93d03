#include "FileOps/Leftovers/LeftoverJob.h"

#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"

#include <algorithm>
#include <string>
#include <unordered_map>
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
using Answers = std::unordered_map<std::string, std::optional<VolumeKey>>;  // folder text → its own key

// The key of a folder below one already resolved, without a mount lookup.
std::optional<VolumeKey> fromMemo(const Memo& memo, const std::string& text) {
    for (const auto& [folder, key] : memo) {
        if (text == folder) return key;
        const std::string_view rest = std::string_view(text).substr(std::min(text.size(), folder.size()));
        if (folder == "/") {
            if (text.starts_with('/')) return key.appendingPath(std::string_view(text).substr(1));
        } else if (text.starts_with(folder) && rest.starts_with('/')) {
            return key.appendingPath(rest.substr(1));
        }
    }
    return std::nullopt;
}

// The key of the folder or of its nearest ancestor that has one, with the folder's remaining
// names appended. The folders passed on the way up that had no key of their own (they do not
// exist yet) go into the memo with the keys derived for them, so their other children (the
// sibling folders of a copied tree) need no mount lookup of their own; an ancestor already asked
// about (the target folder above many copied folders) is answered as it was.
// A folder the job makes itself has no key of its own: it is made on the volume of its parent.
std::optional<VolumeKey> resolved(const LeftoverVolumes& volumes, const FSPath& folder, Memo& memo, Answers& answers,
                                  const std::unordered_set<FSPath>& made) {
    std::vector<std::string> names;
    std::vector<std::string> missing;  // the texts of the folders passed, the folder's own first
    FSPath current = folder;
    for (;;) {
        auto [answer, fresh] = answers.try_emplace(current.posix());
        if (fresh && !made.contains(current)) answer->second = volumes.keyForFolder(current);
        if (auto key = answer->second) {
            for (std::size_t i = names.size(); i-- > 0;) {
                key = key->appending(names[i]);
                memo.emplace_back(std::move(missing[i]), *key);
            }
            if (names.empty()) memo.emplace_back(folder.posix(), *key);
            return key;
        }
        auto name = current.lastComponent();
        auto parent = current.parent();
        if (!name || !parent) return std::nullopt;
        missing.push_back(current.posix());
        names.push_back(std::move(*name));
        current = std::move(*parent);
    }
}

}  // namespace

std::shared_ptr<LeftoverJob> LeftoverJob::begin(const std::vector<FSPath>& folders, LeftoverLedger& ledger,
                                                const std::unordered_set<FSPath>& made) {
    std::vector<Group> groups;
    Memo memo;
    Answers answers;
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
            if (!key) key = resolved(ledger.volumes(), folder, memo, answers, made);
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
