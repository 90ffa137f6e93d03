#include "FileOps/Engine/IntermediateRecords.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Leftovers/LeftoverEntry.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "FileOps/Leftovers/VolumeKey.h"

#include <optional>
#include <unordered_map>
#include <utility>

namespace zorvik::fileops {

using filekitcore::EntryIdentity;
using filekitcore::FileSystem;
using filekitcore::FSPath;

std::shared_ptr<IntermediateRecords> IntermediateRecords::current() {
    auto binding = filekitcore::TaskContext::current().value<Binding>();
    return binding ? binding->records : nullptr;
}

IntermediateRecords::IntermediateRecords(std::shared_ptr<LeftoverLedger> ledger, std::vector<Step> steps,
                                         std::size_t groupSize)
    : ledger_(std::move(ledger)), groupSize_(groupSize == 0 ? 1 : groupSize) {
    members_.reserve(steps.size());
    byIntermediate_.reserve(steps.size());
    for (auto& step : steps) {
        if (!byIntermediate_.emplace(step.intermediate, members_.size()).second) continue;
        members_.push_back(Member{std::move(step), State::unrecorded, std::nullopt, 0});
    }
}

IntermediateRecords::~IntermediateRecords() {
    // Lines of steps that never ran name intermediates that never existed; a file that still
    // records an entry under its intermediate name stays for the sweep.
    for (auto& group : groups_)
        if (!group.removed && group.claimed == 0) {
            group.removed = true;
            ledger_->remove(group.record);
        }
}

void IntermediateRecords::recordFrom(std::size_t first, FileSystem& fs) {
    std::vector<LeftoverEntry> entries;
    std::vector<std::size_t> chosen;
    // The steps of a group mostly share their folder: its volume key (a look at the mount table)
    // is found once per folder and group, and each intermediate's name appended to it.
    std::unordered_map<FSPath, std::optional<VolumeKey>> folderKeys;
    auto keyOf = [&](const FSPath& intermediate) -> std::optional<VolumeKey> {
        const auto parent = intermediate.parent();
        const auto name = intermediate.lastComponent();
        if (!parent || !name) return std::nullopt;
        auto known = folderKeys.find(*parent);
        if (known == folderKeys.end()) known = folderKeys.emplace(*parent, ledger_->volumes().keyForFolder(*parent)).first;
        if (!known->second) return std::nullopt;
        return known->second->appending(*name);
    };
    for (std::size_t i = first; i < members_.size() && chosen.size() < groupSize_; ++i) {
        Member& member = members_[i];
        if (member.state != State::unrecorded) continue;
        auto location = keyOf(member.step.intermediate);
        // Server names are recorded one by one, as their sweep reads one entry per file.
        if (!location || location->isServer()) continue;
        auto item = fs.stat(member.step.source);
        if (!item) continue;
        member.identity = EntryIdentity::of(*item);
        entries.push_back(LeftoverEntry{LeftoverKind::rn, std::move(*location), member.step.source.lastComponent(),
                                        member.identity, ledger_->owner(), false, std::nullopt});
        chosen.push_back(i);
    }
    if (entries.empty()) return;
    auto record = ledger_->recordGroup(entries);
    if (!record) return;  // the steps record their lines one by one
    const std::size_t group = groups_.size();
    groups_.push_back(Group{std::move(*record), 0, chosen.size(), false});
    for (const std::size_t i : chosen) {
        members_[i].state = State::recorded;
        members_[i].group = group;
    }
}

bool IntermediateRecords::claim(const FSPath& intermediate, const FSPath& source, FileSystem& fs) {
    auto item = fs.stat(source);
    return item && claim(intermediate, source, *item, fs);
}

bool IntermediateRecords::claim(const FSPath& intermediate, const FSPath& source, const filekitcore::FileItem& current,
                                FileSystem& fs) {
    std::lock_guard lock(lock_);
    const auto it = byIntermediate_.find(intermediate);
    if (it == byIntermediate_.end()) return false;
    const std::size_t index = it->second;
    if (!(members_[index].step.source == source)) return false;
    if (members_[index].state == State::unrecorded) recordFrom(index, fs);
    Member& member = members_[index];
    if (member.state != State::recorded) return false;
    if (!member.identity || !(EntryIdentity::of(current) == *member.identity)) return false;
    member.state = State::claimed;
    ++groups_[member.group].claimed;
    return true;
}

bool IntermediateRecords::release(const FSPath& intermediate) {
    std::lock_guard lock(lock_);
    const auto it = byIntermediate_.find(intermediate);
    if (it == byIntermediate_.end()) return false;
    Member& member = members_[it->second];
    if (member.state != State::claimed) return false;
    member.state = State::released;
    Group& group = groups_[member.group];
    --group.claimed;
    --group.unsettled;
    removeIfSettled(group);
    return true;
}

void IntermediateRecords::removeIfSettled(Group& group) {
    if (group.removed || group.unsettled != 0) return;
    group.removed = true;
    ledger_->remove(group.record);
}

}  // namespace zorvik::fileops
