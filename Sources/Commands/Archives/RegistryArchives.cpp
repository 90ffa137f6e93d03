#include "Commands/Archives/RegistryArchives.h"

#include "ArchiveFS/Registry/ArchiveRegistry.h"

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::ArchiveID;

filekitcore::FSResult<ArchiveID> RegistryArchives::registerArchive(const filekitcore::FSPath& origin,
                                                                  const std::string& localFile,
                                                                  const std::optional<ArchiveID>& parent) {
    auto id = registry_->registerArchive(origin, localFile, parent);
    if (!id) return std::unexpected(AnyError(id.error()));
    return *id;
}

void RegistryArchives::setObserver(Observer observer) { registry_->setObserver(std::move(observer)); }

std::optional<archivefs::ArchiveInfo> RegistryArchives::info(const ArchiveID& id) { return registry_->info(id); }

void RegistryArchives::release(const ArchiveID& id) { registry_->release(id); }

void RegistryArchives::cancelIndexRun(const ArchiveID& id) { registry_->cancelIndexRun(id); }

void RegistryArchives::abortRun(const ArchiveID& id, const archivefs::ArchiveError& reason) {
    registry_->abortRun(id, reason);
}

bool RegistryArchives::hasIndex(const ArchiveID& id) { return registry_->hasIndex(id); }

filekitcore::FSResult<std::shared_ptr<const archivefs::ArchiveIndex>> RegistryArchives::index(const ArchiveID& id) {
    return registry_->index(id, archivefs::ArchiveIndexBuilder::PartialPolicy::standard());
}

bool RegistryArchives::hasVerifiedPassphrase(const ArchiveID& id, std::int64_t position) {
    auto assignment = registry_->passphrases().assignment(position, id);
    return assignment && assignment->verified;
}

std::optional<archivefs::ArchiveItemNote> RegistryArchives::note(const filekitcore::FileID& item, const ArchiveID& id) {
    return registry_->notes().note(item, id);
}

}  // namespace zorvik::commands
