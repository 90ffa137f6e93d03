#include "FileOps/Extraction/ArchiveExtraction.h"

#include "ArchiveFS/Library/ArchivePassReader.h"
#include "FileKitCore/Try.h"
#include "FileOps/Extraction/ArchiveTransferBudget.h"
#include "Platform/XdgFolders.h"

#include <utility>

namespace zorvik::fileops {

using archivefs::ArchiveInfo;
using archivefs::ArchivePassReader;
using filekitcore::AnyError;
using filekitcore::ArchiveID;
using filekitcore::PosixError;

ArchiveExtraction::ArchiveExtraction(std::vector<Source> sources, std::int64_t reserveBytes,
                                     archivefs::ArchiveLimits limits, bool isRestore, Confirm confirmBeyondEstimate,
                                     std::filesystem::path stashRoot, FreeSpace stashFreeBytes,
                                     std::int64_t stashReserveBytes, archivefs::ArchivePassphraseStore* passphraseStore)
    : reserveBytes_(reserveBytes),
      limits_(limits),
      isRestore_(isRestore),
      confirm_(std::move(confirmBeyondEstimate)),
      stashRoot_(std::move(stashRoot)),
      stashFolder_(stashRoot_ / (std::string(stashPrefix) + std::to_string(::getpid()) + "-" +
                                 filekitcore::Uuid::random().upperText())),
      stashFreeBytes_(std::move(stashFreeBytes)),
      stashReserveBytes_(stashReserveBytes),
      passphraseStore_(passphraseStore) {
    for (auto& source : sources) {
        if (byID_.contains(source.id)) continue;  // the first of one id stays
        byID_.emplace(source.id, sourceList_.size());
        sourceList_.push_back(std::move(source));
    }
}

ArchiveExtraction::~ArchiveExtraction() { close(); }

ArchiveExtraction::Result<ArchiveInfo> ArchiveExtraction::outermost(const ArchiveInfo& info,
                                                                    const archivefs::ArchiveRegistry& registry) {
    ArchiveInfo current = info;
    for (int steps = 0; current.parent; ++steps) {
        if (steps == maxParentSteps) return std::unexpected(PosixError(ENOENT));
        auto parent = registry.info(*current.parent);
        if (!parent) return std::unexpected(PosixError(ENOENT));
        current = std::move(*parent);
    }
    return current;
}

std::optional<std::filesystem::path> ArchiveExtraction::defaultStashRoot() {
    auto folders = platform::XdgFolders::fromEnvironment();
    if (!folders) return std::nullopt;
    return folders->cacheHome / std::string(bundleIdentifier) / "Stash";
}

std::optional<std::filesystem::path> ArchiveExtraction::defaultStageRoot() {
    auto folders = platform::XdgFolders::fromEnvironment();
    if (!folders) return std::nullopt;
    return folders->cacheHome / std::string(bundleIdentifier) / "Stage";
}

ArchiveExtraction::Result<std::shared_ptr<ArchiveExtraction>> ArchiveExtraction::make(
    archivefs::ArchiveRegistry& registry, const std::vector<Snapshot>& snapshots, std::int64_t reserveBytes,
    bool isRestore, Confirm confirmBeyondEstimate) {
    std::vector<Source> sources;
    for (const auto& snapshot : snapshots) {
        const ArchiveInfo outer = ZORVIK_TRY(outermost(snapshot.info, registry));
        std::optional<QuarantineValue> quarantine;
        if (outer.origin.isLocal()) quarantine = ZORVIK_TRY(QuarantineInheritance::value(outer.localFile.string()));
        auto stamp = archivefs::ArchiveStamp::of(snapshot.info.localFile);
        if (!stamp) return std::unexpected(AnyError(stamp.error()));
        sources.push_back(Source{snapshot.id, snapshot.info, snapshot.index, std::move(quarantine),
                                 registry.passphrases().keys(snapshot.id), *stamp});
    }
    return std::make_shared<ArchiveExtraction>(std::move(sources), reserveBytes, registry.limits(), isRestore,
                                               std::move(confirmBeyondEstimate),
                                               defaultStashRoot().value_or(std::filesystem::path()), systemFreeSpace,
                                               stashReserve, &registry.passphrases());
}

const ArchiveExtraction::Source* ArchiveExtraction::source(const ArchiveID& id) const {
    const auto found = byID_.find(id);
    return found == byID_.end() ? nullptr : &sourceList_[found->second];
}

std::unique_ptr<ArchivePassReader> ArchiveExtraction::checkout(const Source& source) {
    {
        std::lock_guard lock(mutex_);
        if (auto parked = state_.parked.extract(source.id)) return std::move(parked.mapped());
    }
    return std::make_unique<ArchivePassReader>(
        source.info.localFile, source.info.format,
        ArchivePassReader::Stamp{source.info.sizeAtOpen, source.info.mtimeAtOpen, source.plannedStamp}, source.keys);
}

void ArchiveExtraction::checkin(std::unique_ptr<ArchivePassReader> reader, const ArchiveID& id) {
    if (!reader) return;
    std::unique_ptr<ArchivePassReader> closing;
    {
        std::lock_guard lock(mutex_);
        if (state_.closed) {
            closing = std::move(reader);
        } else {
            auto& slot = state_.parked[id];
            closing = std::exchange(slot, std::move(reader));
        }
    }
    if (closing) closing->closeFile();
}

std::set<std::int64_t> ArchiveExtraction::linkTargets(const ArchiveID& id) const {
    std::lock_guard lock(mutex_);
    std::set<std::int64_t> open;
    const auto targets = state_.linkTargets.find(id);
    if (targets == state_.linkTargets.end()) return open;
    const auto stashed = state_.stashed.find(id);
    for (auto position : targets->second)
        if (stashed == state_.stashed.end() || !stashed->second.contains(position)) open.insert(position);
    return open;
}

void ArchiveExtraction::setLinkTargets(std::unordered_map<ArchiveID, std::set<std::int64_t>> targets) {
    std::lock_guard lock(mutex_);
    state_.linkTargets = std::move(targets);
}

std::optional<std::filesystem::path> ArchiveExtraction::stashedContent(const ArchiveID& id,
                                                                       std::int64_t position) const {
    std::lock_guard lock(mutex_);
    const auto archive = state_.stashed.find(id);
    if (archive == state_.stashed.end()) return std::nullopt;
    const auto file = archive->second.find(position);
    if (file == archive->second.end()) return std::nullopt;
    return file->second;
}

std::optional<std::int64_t> ArchiveExtraction::estimate(const archivefs::ArchiveIndexEntry& entry,
                                                        const Source& source) const {
    return ArchiveTransferBudget::unknownSizeEstimate(entry, limits_, source.info.sizeAtOpen, source.info.format);
}

void ArchiveExtraction::passwordFailed(const Source& source, std::int64_t position) {
    if (passphraseStore_ == nullptr) return;
    const auto assigned = source.keys.assigned.find(position);
    if (assigned == source.keys.assigned.end() || !assigned->second) return;
    passphraseStore_->reject(assigned->second, position, source.id);
}

bool ArchiveExtraction::estimateAnswered() const {
    std::lock_guard lock(mutex_);
    return state_.estimateAnswered;
}

void ArchiveExtraction::setEstimateAnswered() {
    std::lock_guard lock(mutex_);
    state_.estimateAnswered = true;
}

ArchiveExtractWriter::QuarantineFunction ArchiveExtraction::applyQuarantine() const {
    std::lock_guard lock(mutex_);
    return state_.applyQuarantine;
}

void ArchiveExtraction::setApplyQuarantine(ArchiveExtractWriter::QuarantineFunction apply) {
    std::lock_guard lock(mutex_);
    state_.applyQuarantine = std::move(apply);
}

}  // namespace zorvik::fileops
