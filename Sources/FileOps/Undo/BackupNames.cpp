#include "FileOps/Undo/BackupNames.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Leftovers/LeftoverEntry.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "FileOps/Leftovers/VolumeKey.h"
#include "FileOps/Undo/UndoPlanner.h"

#include <utility>

namespace zorvik::fileops {

using filekitcore::FSPath;

std::shared_ptr<BackupNames> BackupNames::current() {
    auto binding = filekitcore::TaskContext::current().value<Binding>();
    return binding ? binding->names : nullptr;
}

BackupNames::BackupNames(std::shared_ptr<LeftoverLedger> ledger, const std::vector<FSPath>& files, std::size_t groupSize)
    : ledger_(std::move(ledger)), groupSize_(groupSize == 0 ? 1 : groupSize) {
    members_.reserve(files.size());
    byFile_.reserve(files.size());
    for (const auto& file : files)
        if (byFile_.emplace(file, members_.size()).second) members_.push_back(Member{file, State::unrecorded, std::nullopt});
}

BackupNames::~BackupNames() {
    for (const auto& member : members_)
        if (member.state == State::recorded && member.taken) ledger_->releaseCover(member.taken->location.absolutePath);
}

void BackupNames::recordFrom(std::size_t first) {
    std::vector<LeftoverEntry> entries;
    std::vector<std::size_t> chosen;
    // The files of a group mostly share their folder: its volume key (a look at the mount table)
    // is found once per folder and group.
    std::unordered_map<FSPath, std::optional<VolumeKey>> folderKeys;
    for (std::size_t i = first; i < members_.size() && chosen.size() < groupSize_; ++i) {
        Member& member = members_[i];
        if (member.state != State::unrecorded) continue;
        const FSPath name = UndoPlanner::backupName(member.file);
        const auto parent = name.parent();
        const auto leaf = name.lastComponent();
        const auto reference = member.file.lastComponent();
        if (!parent || !leaf || !reference) {
            member.state = State::unrecordable;
            continue;
        }
        auto known = folderKeys.find(*parent);
        if (known == folderKeys.end()) known = folderKeys.emplace(*parent, ledger_->volumes().keyForFolder(*parent)).first;
        // Server places are recorded one by one, as their sweep reads one entry per file.
        if (!known->second || known->second->isServer()) {
            member.state = State::unrecordable;
            continue;
        }
        VolumeKey location = known->second->appending(*leaf);
        member.taken = Taken{name, location};
        entries.push_back(LeftoverEntry{LeftoverKind::undo, std::move(location), *reference, std::nullopt,
                                        ledger_->owner(), false, std::nullopt});
        chosen.push_back(i);
    }
    if (entries.empty()) return;
    const bool recorded = ledger_->recordCovers(entries).has_value();
    for (const std::size_t i : chosen) members_[i].state = recorded ? State::recorded : State::unrecordable;
}

std::optional<BackupNames::Taken> BackupNames::take(const FSPath& file) {
    std::lock_guard lock(lock_);
    const auto it = byFile_.find(file);
    if (it == byFile_.end()) return std::nullopt;
    const std::size_t index = it->second;
    if (members_[index].state == State::unrecorded) recordFrom(index);
    Member& member = members_[index];
    if (member.state != State::recorded) return std::nullopt;
    member.state = State::taken;
    return member.taken;
}

}  // namespace zorvik::fileops
