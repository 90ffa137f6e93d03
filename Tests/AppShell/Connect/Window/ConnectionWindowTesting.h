#pragma once
// The connection window made through its controller over the fakes of the model tests, shown
// offscreen, with what it hands over recorded.

#include "AppShell/Connect/Window/ConnectionWindowController.h"
#include "AppShell/Connect/Window/Views/ConnectionForm.h"
#include "AppShell/Connect/Window/Views/ConnectionView.h"
#include "AppShell/Connect/Window/Views/ServerListModel.h"
#include "AppShell/Connect/Window/Views/ShareAskSheet.h"
#include "AppShell/Connect/Window/WindowTesting.h"
#include "AppShell/Support/SheetTesting.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace zorvik::appshell::testing {

class ConnectionWindowTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    platform::UserDefaults defaults = *platform::UserDefaults::open(temp.path() / "defaults.json");
    filekitcore::ManualMainQueue queue;
    FakeConnections connections{queue};
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    std::shared_ptr<FakeLister> lister = std::make_shared<FakeLister>();
    std::shared_ptr<ServerCatalog> catalog;
    std::unique_ptr<ConnectionWindowController> controller;
    filekitcore::ManualClock clock;
    // Shared with the catalog's mount reads, which run on a worker: a read still under way when a
    // test ends meets a list that still exists.
    std::shared_ptr<std::vector<netshares::MountedShare>> mountedList = std::make_shared<std::vector<netshares::MountedShare>>();
    std::vector<netshares::MountedShare>& mounted = *mountedList;
    std::vector<std::string> pickedIn;
    std::optional<std::string> pickAnswer;
    // The window's own key-file dialog instead of the recorded answer.
    bool usesFileDialog = false;

    struct Connected {
        remotefs::ConnectRequest request;
        filekitcore::RemoteLabel label;
        bool inNewTab;
    };
    std::vector<Connected> connects;
    std::vector<ConnectionWindowModel::ServerConnectIntent> intents;

    void SetUp() override {
        ServerCatalog::Services services;
        services.browser = browser;
        services.shareLister = lister;
        services.mounts = [list = mountedList] { return *list; };
        services.resolver = [](const std::string& host) { return std::set<std::string>{host}; };
        services.knownHosts = [] { return std::vector<remotefs::KnownHostSuggestion>{}; };
        catalog = ServerCatalog::make(defaults, std::move(services), nullptr, queue, [](std::function<void()> job) { job(); });
    }

    void TearDown() override {
        lister->release();
        controller.reset();
        queue.drain();
    }

    void make(std::optional<int> screenHeight = 1000, platform::UserDefaults* frames = nullptr) {
        controller = std::make_unique<ConnectionWindowController>(
            connections, "/home/tester", [](const std::string&) { return false; },
            usesFileDialog ? ConnectionWindowController::IdentityFilePicker()
                           : [this](const std::string& folder, std::function<void(std::optional<std::string>)> answer) {
                                 pickedIn.push_back(folder);
                                 answer(pickAnswer);
                             },
            catalog, "ConnectionWindow", queue, frames, [screenHeight] { return screenHeight; });
        auto& m = controller->model();
        m.setClock(clock);
        m.onConnect = [this](const remotefs::ConnectRequest& request, const filekitcore::RemoteLabel& label,
                             const std::optional<ConnectionWindowModel::Row>&, commands::PaneSide, bool inNewTab) {
            connects.push_back(Connected{request, label, inNewTab});
        };
        m.onConnectServer = [this](const ConnectionWindowModel::ServerConnectIntent& intent) { intents.push_back(intent); };
    }

    // Prepares and shows the window as the server sessions do, and lets the load finish.
    void open(paneui::ConnectionWindowFocus focus = paneui::ConnectionWindowFocus::address,
              std::optional<ConnectionWindowModel::Row> select = std::nullopt) {
        if (!controller) make();
        controller->prepare(commands::PaneSide::left, focus, std::move(select));
        controller->show();
        std::ignore = QTest::qWaitForWindowExposed(&window());
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            queue.drain();
            QCoreApplication::processEvents();
        }
    }

    // Pictures of a widget in the light and the dark look.
    void picture(QWidget& widget, const QString& name) {
        testing::inBothLooks([&](const QString& suffix) {
            view().form()->refresh();
            QCoreApplication::processEvents();
            EXPECT_TRUE(paneui::testing::saveScreenshot(widget, name + suffix));
        });
    }

    // Runs posted work and events until `done` holds; work from other threads is waited for.
    template <class Predicate>
    void runUntil(Predicate done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            settle();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing more arrives";
            queue.waitForWork(std::chrono::milliseconds(20));
        }
    }

    ConnectionWindowModel& model() { return controller->model(); }
    ConnectionWindow& window() { return controller->window(); }
    ConnectionView& view() { return controller->view(); }
    ConnectionForm& form() { return *view().form(); }
    QLineEdit* address() { return view().addressField(); }
    QTreeView* list() { return view().list(); }
    QStringList listTexts() {
        QStringList texts;
        for (const auto& item : view().listModel()->items()) texts << item.text;
        return texts;
    }
    template <class T = QWidget>
    T* named(const QString& name) {
        return window().findChild<T*>(name);
    }

    remotefs::ConnectionProfile addSFTP(std::string name, std::string host) {
        remotefs::ConnectionProfile p;
        p.id = filekitcore::Uuid::random();
        p.name = std::move(name);
        p.host = std::move(host);
        connections.profileList.push_back(p);
        return p;
    }
    remotefs::SMBProfile addSMB(std::string name, std::string host, std::string user, std::vector<remotefs::ServerPlace> places = {}) {
        remotefs::SMBProfile p{filekitcore::Uuid::random(), std::move(name), std::move(host), std::move(user), std::nullopt, false,
                               std::nullopt};
        catalog->saveSMB(p, places);
        return p;
    }
};

}  // namespace zorvik::appshell::testing
