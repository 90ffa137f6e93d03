#pragma once
// A pane store over the local backend on real temporary folders, with its tab strip in a window
// shown offscreen. Like the pane view, the fixture reloads the strip after every change of the
// store's tabs.

#include "Commands/Pane/PaneStore.h"
#include "Commands/Support/PaneFixture.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"
#include "PaneUI/TabStrip/PaneTabBarView.h"

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <memory>

namespace zorvik::paneui::testing {

class TabStripFixture : public testsupport::PaneFixture {
protected:
    platform::testing::TempFolder temp;
    std::shared_ptr<localfs::LocalFS> local = std::make_shared<localfs::LocalFS>(nullptr);
    QWidget window;
    PaneTabBarView* bar = nullptr;
    filekitcore::Subscription tabsWatch;
    std::vector<commands::TabCloseOutcome> outcomes;

    ~TabStripFixture() override {
        tabsWatch.cancel();
        delete bar;
    }

    filekitcore::FSPath folder(const std::string& name) {
        std::filesystem::create_directories(temp.path() / name);
        return filekitcore::FSPath::local((temp.path() / name).string());
    }

    // The strip over a store on folder "a", `width` wide.
    void openStrip(int width = 600) {
        auto c = config();
        c.fileSystem = local;
        store = commands::PaneStore::make(c, folder("a"));
        settle();
        bar = new PaneTabBarView(store, &window);
        bar->onCloseOutcome = [this](commands::TabCloseOutcome outcome) { outcomes.push_back(outcome); };
        tabsWatch = store->observe([this](commands::PaneStore::Change change) {
            if (change == commands::PaneStore::Change::stack) bar->reload();
        });
        window.resize(width, PaneTabBarView::barHeight);
        bar->setGeometry(0, 0, width, PaneTabBarView::barHeight);
        window.show();
        bar->reload();
        QApplication::processEvents();
    }

    // Opens tabs until the store holds `count`, each on the active tab's folder.
    void tabs(std::size_t count) {
        while (store->stack().tabs.size() < count) store->openTab();
    }

    void setLocation(std::size_t index, commands::FSLocation location) {
        store->mutateStack([&](commands::PaneStack& s) { s.tabs[index].pane.location = std::move(location); });
    }
};

}  // namespace zorvik::paneui::testing
