#pragma once
// The archive file system's registry behind the interface the panes and the book use.

#include "Commands/ArchiveBook.h"

#include <memory>

namespace zorvik::archivefs {
class ArchiveRegistry;
}

namespace zorvik::commands {

class RegistryArchives final : public ArchiveRegistry {
public:
    explicit RegistryArchives(std::shared_ptr<archivefs::ArchiveRegistry> registry) : registry_(std::move(registry)) {}

    filekitcore::FSResult<filekitcore::ArchiveID> registerArchive(
        const filekitcore::FSPath& origin, const std::string& localFile,
        const std::optional<filekitcore::ArchiveID>& parent) override;
    void setObserver(Observer observer) override;
    std::optional<archivefs::ArchiveInfo> info(const filekitcore::ArchiveID& id) override;
    void release(const filekitcore::ArchiveID& id) override;
    void cancelIndexRun(const filekitcore::ArchiveID& id) override;
    void abortRun(const filekitcore::ArchiveID& id, const archivefs::ArchiveError& reason) override;
    bool hasIndex(const filekitcore::ArchiveID& id) override;
    filekitcore::FSResult<std::shared_ptr<const archivefs::ArchiveIndex>> index(const filekitcore::ArchiveID& id) override;
    bool hasVerifiedPassphrase(const filekitcore::ArchiveID& id, std::int64_t position) override;
    std::optional<archivefs::ArchiveItemNote> note(const filekitcore::FileID& item,
                                                   const filekitcore::ArchiveID& id) override;

    std::shared_ptr<archivefs::ArchiveRegistry> archiveRegistry() override { return registry_; }
    archivefs::ArchiveRegistry& underlying() const { return *registry_; }

private:
    std::shared_ptr<archivefs::ArchiveRegistry> registry_;
};

}  // namespace zorvik::commands
