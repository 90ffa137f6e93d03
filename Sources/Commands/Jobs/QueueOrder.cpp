#include "Commands/Jobs/QueueOrder.h"

#include "FileKitCore/HashCombine.h"

#include <algorithm>
#include <utility>

namespace zorvik::commands::QueueOrder {

namespace {

using Positioned = std::pair<Entry, std::size_t>;

bool precedes(const Positioned& a, const Positioned& b) {
    const bool aActive = a.first.isActive();
    const bool bActive = b.first.isActive();
    if (aActive != bActive) return aActive;
    if (!aActive) {
        const JobDate aEnd = a.first.finishedAt().value_or(a.first.startedAt());
        const JobDate bEnd = b.first.finishedAt().value_or(b.first.startedAt());
        if (aEnd != bEnd) return aEnd > bEnd;
    }
    if (a.first.startedAt() != b.first.startedAt()) return a.first.startedAt() > b.first.startedAt();
    return a.second < b.second;
}

std::vector<Entry> ordered(std::vector<Entry> list) {
    std::vector<Positioned> pairs;
    pairs.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) pairs.emplace_back(std::move(list[i]), i);
    std::ranges::stable_sort(pairs, precedes);
    std::vector<Entry> out;
    out.reserve(pairs.size());
    for (auto& pair : pairs) out.push_back(std::move(pair.first));
    return out;
}

}  // namespace

EntryID Entry::id() const {
    if (const auto* a = activity()) return EntryID::activity(a->id);
    return EntryID::job(std::get<TrackedJob>(value).id);
}

JobDate Entry::startedAt() const {
    return std::visit([](const auto& payload) { return payload.startedAt; }, value);
}

std::optional<JobDate> Entry::finishedAt() const {
    return std::visit([](const auto& payload) { return payload.finishedAt; }, value);
}

bool Entry::isActive() const {
    if (const auto* a = activity()) return !a->isTerminal();
    return std::get<TrackedJob>(value).isOpen();
}

std::vector<Entry> entries(const std::vector<TrackedJob>& jobs, const std::vector<TrackedActivity>& activities) {
    std::vector<Entry> list;
    list.reserve(jobs.size() + activities.size());
    for (const auto& activity : activities) list.push_back(Entry{activity});
    for (const auto& job : jobs) list.push_back(Entry{job});
    return ordered(std::move(list));
}

std::vector<TrackedJob> sorted(const std::vector<TrackedJob>& jobs) {
    std::vector<Entry> list;
    list.reserve(jobs.size());
    for (const auto& job : jobs) list.push_back(Entry{job});
    std::vector<TrackedJob> out;
    out.reserve(jobs.size());
    for (auto& entry : ordered(std::move(list))) out.push_back(std::get<TrackedJob>(std::move(entry.value)));
    return out;
}

}  // namespace zorvik::commands::QueueOrder

std::size_t std::hash<zorvik::commands::QueueOrder::EntryID>::operator()(
    const zorvik::commands::QueueOrder::EntryID& id) const noexcept {
    std::size_t h = id.value.index();
    std::visit([&h](const auto& payload) { zorvik::filekitcore::hashField(h, payload); }, id.value);
    return h;
}

std::size_t std::hash<zorvik::commands::QueueOrder::Entry>::operator()(
    const zorvik::commands::QueueOrder::Entry& entry) const noexcept {
    std::size_t h = entry.value.index();
    std::visit([&h](const auto& payload) { zorvik::filekitcore::hashField(h, payload); }, entry.value);
    return h;
}
