#pragma once
// Archive entries as the window reads them: the real archive registry and file system behind a
// routing file system, the window's archive book, a passphrase prompter that types what the test
// queued, and the window's view-copy cache on demand.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/Archives/RegistryArchives.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/Jobs/RunnerFixture.h"
#include "Commands/Support/TypingPasswordPrompter.h"
#include "Commands/RemoteView/RegistryViewSource.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "Commands/Workspace/SpaceBook.h"
#include "FileKitCore/RoutingFileSystem.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::commands::testing {

class ArchiveViewsFixture : public RunnerFixture {
protected:
    std::shared_ptr<archivefs::ArchiveRegistry> registry = std::make_shared<archivefs::ArchiveRegistry>();
    std::shared_ptr<localfs::LocalFS> sharedLocal = std::make_shared<localfs::LocalFS>(nullptr);
    std::shared_ptr<archivefs::ArchiveFileSystem> archiveFS = std::make_shared<archivefs::ArchiveFileSystem>(
        registry, sharedLocal, archivefs::ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
        std::chrono::milliseconds(250));
    std::shared_ptr<WindowArchiveBook> book = WindowArchiveBook::make(std::make_shared<RegistryArchives>(registry), main, workers);
    std::shared_ptr<TypingPasswordPrompter> prompter = std::make_shared<TypingPasswordPrompter>();

    ArchiveViewsFixture() {
        store->servicesValue.fileSystem = std::make_shared<filekitcore::RoutingFileSystem>(sharedLocal, nullptr, archiveFS);
        store->servicesValue.archives = book;
        store->servicesValue.archivePasswordPrompter = prompter;
    }
    // The window's view-copy cache, which archive entries need for a local copy.
    std::shared_ptr<ViewCopyCache> installCache() {
        ViewCopyCache::Options options;
        options.freeSpace = [](const std::string&) { return std::optional<std::int64_t>(); };
        options.book = std::make_shared<SpaceBook>([](const std::string& p) { return fileops::VolumeKey::plain(p); });
        auto cache = std::make_shared<ViewCopyCache>((temp.path() / "cache" / "RemoteView").string(),
                                                     store->servicesValue.fileSystem, std::move(options));
        cache->setArchiveSource(std::make_shared<RegistryViewSource>(book->registry(), RegistryViewSource::bookCheck(book, main)));
        store->cache = cache;
        return cache;
    }
    // The status lines the store posted, with whether each told of a failure.
    std::vector<std::pair<std::string, bool>> posts() const {
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& s : store->posted) out.emplace_back(s.text, s.isFailure);
        return out;
    }
};

}  // namespace zorvik::commands::testing
