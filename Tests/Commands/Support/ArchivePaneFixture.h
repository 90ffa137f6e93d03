#pragma once
// A pane over real archive files: a temporary folder with src/hello.txt and src/docs/readme.md to
// pack with bsdtar, the real registry, archive file system and routing file system, the window's
// archive book and a pane store on a manual main queue.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/Archives/ArchivePaneHooks.h"
#include "Commands/Archives/RegistryArchives.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Support/RecordingDialogs.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "LocalFS/LocalFS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zorvik::testsupport {

class ArchivePaneFixture : public ::testing::Test {
protected:
    using FSPath = filekitcore::FSPath;

    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zorvik-arch-pane-" + filekitcore::Uuid::random().text());
    filekitcore::ManualMainQueue queue;
    filekitcore::WorkerPool workers{"arch-pane", 4};
    filekitcore::WorkerPool waiters{"arch-pane-wait", 16};
    filekitcore::WorkerPool archiveWorkers{"arch-pane-reg", 2};
    // The pane's own resolver and size pools, joined before the main queue goes.
    filekitcore::WorkerPool resolvers{"arch-pane-res", 2};
    filekitcore::WorkerPool sizeWalkers{"arch-pane-size", 2};
    std::shared_ptr<archivefs::ArchiveRegistry> registry = std::make_shared<archivefs::ArchiveRegistry>();
    std::shared_ptr<localfs::LocalFS> local = std::make_shared<localfs::LocalFS>(nullptr);
    std::shared_ptr<archivefs::ArchiveFileSystem> archiveFS = std::make_shared<archivefs::ArchiveFileSystem>(
        registry, local, archivefs::ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
        std::chrono::milliseconds(250));
    std::shared_ptr<filekitcore::RoutingFileSystem> routing =
        std::make_shared<filekitcore::RoutingFileSystem>(local, nullptr, archiveFS);
    std::shared_ptr<commands::WindowArchiveBook> book =
        commands::WindowArchiveBook::make(std::make_shared<commands::RegistryArchives>(registry), queue, workers);
    std::shared_ptr<AnsweringPresenter> presenter = std::make_shared<AnsweringPresenter>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<commands::PaneStore> store;

    ArchivePaneFixture() {
        std::filesystem::create_directories(dir / "src" / "docs");
        std::ofstream(dir / "src" / "hello.txt") << "hello";
        std::ofstream(dir / "src" / "docs" / "readme.md") << "# read me";
    }
    ~ArchivePaneFixture() override {
        store.reset();
        queue.drain();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Packs files of src/ with bsdtar into the given archive name.
    FSPath pack(const std::string& name, const std::string& options, const std::string& files = "hello.txt docs") {
        const std::string command = "cd '" + (dir / "src").string() + "' && bsdtar " + options + " -cf '" +
                                    (dir / name).string() + "' " + files + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path(name);
    }
    FSPath path(const std::string& name) const { return FSPath::local((dir / name).string()); }

    void open() {
        commands::PaneStore::Config c;
        c.fileSystem = routing;
        c.archives = book;
        c.mainQueue = &queue;
        c.workers = &workers;
        c.waiters = &waiters;
        c.archiveWorkers = &archiveWorkers;
        c.resolvers = &resolvers;
        c.sizeWalkers = &sizeWalkers;
        store = commands::PaneStore::make(c, FSPath::local(dir.string()));
        store->setLocationHooks(std::make_shared<commands::ArchivePaneHooks>());
        settle();
    }
    bool pumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 4000; ++i) {
            queue.drain();
            if (done()) return true;
            queue.waitForWork(std::chrono::milliseconds(5));
        }
        queue.drain();
        return done();
    }
    void settle() { ASSERT_TRUE(pumpUntil([&] { return !store->pane().listing.isLoading(); })); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& i : store->visibleEntries()) out.push_back(i.name);
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace zorvik::testsupport
