#include "App/Opener/WorkspaceOpener.h"
#include "App/Services/AppServices.h"
#include "AppShell/Presenter/SheetPresenter.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "PaneUI/Concurrency/QtMainQueue.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::SFTPConnectionID;

class NoServers final : public zorvik::filekitcore::RemoteBackendRegistry {
public:
    std::shared_ptr<zorvik::filekitcore::FileSystem> remoteFileSystem(const SFTPConnectionID&) override { return nullptr; }
};

TEST(AppServices, OneSetOfBackendsForEveryCommand) {
    zorvik::paneui::QtMainQueue queue;
    zorvik::filekitcore::WorkerPool workers{"services-test", 2};
    zorvik::commands::OperationDefaults defaults;
    defaults.undoPolicy = zorvik::fileops::UndoPolicy::none();
    auto made = zorvik::app::AppServices::make(defaults, std::make_shared<NoServers>(), nullptr, queue, workers);
    auto& services = made.services;

    ASSERT_TRUE(services.fileSystem && services.queue && services.presenter && services.volumes && services.archives &&
                services.linkResolver && services.spaceBook && services.volumeAttributor);
    EXPECT_EQ(services.opener, made.opener);
    EXPECT_EQ(services.presenter.get(), static_cast<zorvik::commands::DialogPresenter*>(made.presenter.get()));
    EXPECT_EQ(services.defaults, defaults);

    // A local file through the routing file system; a server path without its connection is an
    // error, not a crash.
    char pattern[] = "/tmp/zorvik-services-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    std::ofstream(folder / "a.txt") << "abc";
    const auto item = services.fileSystem->stat(FSPath::local((folder / "a.txt").string()));
    ASSERT_TRUE(item.has_value());
    EXPECT_FALSE(services.fileSystem->stat(FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/x")).has_value());
    EXPECT_EQ(services.volumeAttributor(FSPath::local((folder / "a.txt").string()), FSPath::local(folder.string())),
              std::optional<bool>(true));

    std::optional<std::string> type;
    services.volumes->fsTypeName(FSPath::local(folder.string()), [&](std::string t) { type = t; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return type.has_value(); }, 20000));
    EXPECT_NE(type, "unknown");

    services.writeToPasteboard("/tmp/kopiert");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("/tmp/kopiert"));
    std::filesystem::remove_all(folder);
}

}  // namespace ZORVIK_UNITY_ID
