// The settings window: which page it opens with, what it stores, how it sizes and places itself,
// its sidebar and split, and the reset question.

#include "AppShell/Settings/Window/SettingsPageView.h"
#include "AppShell/Settings/Window/SettingsSplitViewController.h"
#include "AppShell/Settings/Window/SettingsWindowController.h"
#include "AppShell/Settings/Window/SettingsWindowTesting.h"
#include "AppShell/Support/SheetTesting.h"
#include "AppShell/Windows/TopicWindow.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::appshell;
using namespace zorvik::appshell::settingswindowtesting;
namespace fs = std::filesystem;

class SettingsWindowControllerTest : public SettingsWindowFixture {
public:
    void TearDown() override {
        controller.reset();
        SettingsWindowFixture::TearDown();
    }

    SettingsWindowController& make() {
        SettingsWindowController::Services services;
        services.main = queue;
        services.workers = workers.get();
        services.fontFamilyLister = [] { return std::vector<std::string>{"Mono A"}; };
        controller = std::make_unique<SettingsWindowController>(
            *settings, *storage, [this]() -> zorvik::paneui::WindowSettingsHost* { return hostPresent ? &host : nullptr; },
            "Settings", [](const fs::path&) {}, [this] { ++keymapChanges; }, [] {}, updater, [this] { ++forgets; },
            services);
        return *controller;
    }

    QListView& sidebarTable() const { return *controller->split()->sidebar()->tableView(); }
    void clickRow(int row) const {
        QListView& table = sidebarTable();
        const QRect rect = table.visualRect(table.model()->index(row, 0));
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rect.center());
    }

    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(SettingsWindowControllerTest, OpensWithTheStoredPageWhenItIsOffered) {
    struct Case {
        SettingsPage stored;
        bool updaterAvailable;
        SettingsPage shown;
    };
    const std::vector<Case> cases{{SettingsPage::files, false, SettingsPage::files},
                                  {SettingsPage::updates, false, SettingsPage::general},
                                  {SettingsPage::updates, true, SettingsPage::updates},
                                  {SettingsPage::keyboard, true, SettingsPage::keyboard}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SettingsPages::rawName(c.stored)));
        controller.reset();
        updater->available = c.updaterAvailable;
        settings->setSettingsPage(c.stored);
        make();
        EXPECT_EQ(controller->pages().size(), c.updaterAvailable ? 7u : 6u);
        EXPECT_EQ(controller->pageToShow(), c.shown);
        EXPECT_EQ(controller->selectedPage(), c.shown);
        EXPECT_EQ(controller->split()->pageForm()->page(), c.shown);
        EXPECT_EQ(controller->window()->helpAnchor(), SettingsWindowController::helpAnchor(c.shown));
    }

    // A stored name this version does not know opens the general page.
    controller.reset();
    settings.reset();
    ASSERT_TRUE(defaults.set("settingsPage", std::string("bogus")).has_value());
    settings = std::make_unique<AppSettings>(defaults);
    make();
    EXPECT_EQ(controller->pageToShow(), SettingsPage::general);
}

TEST_F(SettingsWindowControllerTest, OnlyTheUsersChoiceIsStored) {
    make();
    controller->show();
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(controller->window()->helpTopic(), HelpTopic::settings);
    EXPECT_FALSE(defaults.get("settingsPage").has_value());
    EXPECT_EQ(sidebarTable().currentIndex().row(), 0);

    clickRow(2);
    EXPECT_EQ(controller->selectedPage(), SettingsPage::files);
    EXPECT_EQ(defaults.string("settingsPage"), "files");
    EXPECT_EQ(controller->window()->helpAnchor(), "dateien");
    EXPECT_EQ(controller->split()->pageForm()->objectName(), QStringLiteral("zorv.settings.pane.files"));

    // Hidden on close, and opened again on the stored page.
    controller->window()->close();
    EXPECT_FALSE(controller->window()->isVisible());
    settings->setSettingsPage(SettingsPage::keyboard);
    controller->show();
    EXPECT_EQ(controller->selectedPage(), SettingsPage::keyboard);

    // The palette's choice counts as the user's; a page not offered changes nothing.
    controller->prepareForShow(SettingsPage::terminal);
    EXPECT_EQ(defaults.string("settingsPage"), "terminal");
    controller->prepareForShow(SettingsPage::updates);
    EXPECT_EQ(controller->selectedPage(), SettingsPage::terminal);
    EXPECT_EQ(settings->settingsPage(), SettingsPage::terminal);
    EXPECT_EQ(sidebarTable().currentIndex().row(), 4);
}

TEST_F(SettingsWindowControllerTest, EveryPageIsTallEnoughForTheSidebar) {
    for (const bool available : {true, false}) {
        controller.reset();
        updater->available = available;
        make();
        const int pages = available ? 7 : 6;
        for (SettingsPage page : controller->pages()) {
            SCOPED_TRACE(std::string(SettingsPages::rawName(page)));
            const QSize wanted = controller->wantedContentSize(page);
            EXPECT_GE(wanted.height(), 28 * pages + 40);
            EXPECT_GE(wanted.height(), controller->split()->fittingPageHeight(page));
            EXPECT_EQ(wanted.width(), controller->split()->handleWidth() + 180 + 480);
        }
    }
}

TEST(SettingsWindowFitting, KeepsTheTopLeftCornerAndStaysInside) {
    struct Case {
        const char* name;
        QRect current;
        QSize wanted;
        QRect expected;
    };
    const QRect visible(0, 30, 1280, 770);
    const std::vector<Case> cases{
        {"fits where it is", {100, 100, 600, 400}, {661, 500}, {100, 100, 661, 500}},
        {"half off the right edge", {1000, 100, 661, 400}, {661, 400}, {619, 100, 661, 400}},
        {"taller than the screen", {100, 100, 661, 400}, {661, 2000}, {100, 30, 661, 770}},
        {"above the free area", {100, 0, 661, 400}, {661, 400}, {100, 30, 661, 400}},
        {"below the bottom", {100, 700, 661, 400}, {661, 400}, {100, 400, 661, 400}},
        {"left of the screen", {-300, 100, 661, 400}, {661, 400}, {0, 100, 661, 400}},
        {"wider than the screen", {50, 100, 661, 400}, {2000, 400}, {0, 100, 1280, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsWindowController::fitted(c.current, c.wanted, visible), c.expected);
    }
}

TEST_F(SettingsWindowControllerTest, ASmallScreenGetsAWindowThatFits) {
    make();
    const QRect small(0, 0, 500, 300);
    controller->visibleFrame = [small] { return std::optional<QRect>(small); };
    controller->window()->move(400, 200);
    controller->show();
    const QRect frame = controller->window()->frameGeometry();
    EXPECT_TRUE(small.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(frame.height(), 300);

    // With room again, the next page change gives the page its full size.
    controller->visibleFrame = [] { return std::optional<QRect>(QRect(0, 0, 1600, 1200)); };
    clickRow(2);
    EXPECT_EQ(controller->window()->size(), controller->wantedContentSize(SettingsPage::files));
}

TEST_F(SettingsWindowControllerTest, TheSidebarStaysAtItsWidth) {
    make();
    controller->show();
    auto* split = controller->split();
    const auto pageLeft = [&] { return split->pageHost()->mapTo(controller->window(), QPoint(0, 0)).x(); };
    EXPECT_EQ(split->sidebar()->width(), 180);
    EXPECT_EQ(pageLeft(), 180 + split->handleWidth());
    split->setSizes({400, 300});
    clickRow(2);
    EXPECT_EQ(split->sidebar()->width(), 180);
    EXPECT_EQ(pageLeft(), 180 + split->handleWidth());
    EXPECT_EQ(split->pageHost()->width(), 480);
    EXPECT_FALSE(split->handle(1)->isEnabled());
    EXPECT_EQ(sidebarTable().objectName(), QStringLiteral("zorv.settings.sidebar"));
    EXPECT_EQ(sidebarTable().model()->index(2, 0).data(SettingsSidebarController::identifierRole).toString(),
              QStringLiteral("zorv.settings.page.files"));
    EXPECT_EQ(sidebarTable().visualRect(sidebarTable().model()->index(0, 0)).height(), 28);
}

TEST_F(SettingsWindowControllerTest, SidebarClicksReportOnceAndSelectingReportsNothing) {
    std::vector<SettingsPage> chosen;
    SettingsSidebarController sidebar(SettingsPages::visible(false), [&](SettingsPage page) { chosen.push_back(page); });
    sidebar.resize(180, 300);
    sidebar.show();
    QListView& table = *sidebar.tableView();
    auto click = [&](int row) {
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(table.model()->index(row, 0)).center());
    };
    click(2);
    EXPECT_EQ(chosen, std::vector<SettingsPage>{SettingsPage::files});
    // Clicking the chosen row again, even with Ctrl, keeps it chosen.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table.visualRect(table.model()->index(2, 0)).center());
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(chosen.size(), 1u);

    sidebar.selectRow(SettingsPage::keyboard);
    EXPECT_EQ(table.currentIndex().row(), 3);
    sidebar.selectRow(SettingsPage::updates);
    EXPECT_EQ(table.currentIndex().row(), 3);
    EXPECT_EQ(chosen.size(), 1u);
}

TEST(SettingsWindowFrame, AScrollingPageReportsItsFullHeight) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(new QLabel(QStringLiteral("Oben")));
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setMaximumHeight(120);
    auto* document = new QWidget;
    document->setMinimumHeight(900);
    area->setWidget(document);
    layout->addWidget(area);
    EXPECT_LT(form.sizeHint().height(), 900);
    EXPECT_GE(SettingsSplitViewController::fittingHeight(form, 480), 900);
}

TEST_F(SettingsWindowControllerTest, TheResetQuestionCanBeCancelledWithEscape) {
    write(canonical({{"cmd+j", "markAll"}}));
    make();
    controller->show();
    SettingsWindowModel& windowModel = controller->model();

    windowModel.resetKeymap();
    QMessageBox* box = controller->alerts().openAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Tastaturbelegung zurücksetzen?"));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    QTest::keyClick(box, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(controller->alerts().isAsking());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(keymapChanges, 0);

    // A second request while the question is up shows nothing more and runs nothing.
    windowModel.resetKeymap();
    box = controller->alerts().openAlert();
    ASSERT_NE(box, nullptr);
    windowModel.resetKeymap();
    EXPECT_EQ(controller->alerts().openAlert(), box);
    EXPECT_EQ(controller->window()->findChildren<QMessageBox*>().size(), 1);
    QPushButton* reset = nullptr;
    for (auto* button : box->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Zurücksetzen")) reset = button;
    ASSERT_NE(reset, nullptr);
    reset->click();
    QApplication::processEvents();
    EXPECT_EQ(keymapChanges, 1);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(trashed().size(), 1u);
    EXPECT_EQ(windowModel.keymapResetNotice(), "In den Papierkorb gelegt: " + trashed().front().string());
}

TEST_F(SettingsWindowControllerTest, PicturesOfTheGeneralAndFilesPages) {
    settings->setConflictPresets({{zorvik::filekitcore::ConflictKind::fileCollision,
                                   zorvik::filekitcore::Verdict::autoRename()}});
    make();
    zorvik::appshell::testing::inBothLooks([&](const QString& suffix) {
        controller->show();
        for (int row : {0, 2}) {
            clickRow(row);
            QApplication::processEvents();
            const QString name = row == 0 ? QStringLiteral("settings-general") : QStringLiteral("settings-files");
            EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*controller->window(), name + suffix));
        }
        controller->window()->close();
    });
}

}  // namespace ZORVIK_UNITY_ID

namespace ZORVIK_UNITY_ID {

TEST_F(SettingsWindowControllerTest, PicturesOfTheOtherPages) {
    updater->available = true;
    updater->checks = true;
    updater->allows = true;
    updater->canCheck = true;
    updater->last = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'000));
    settings->setTheme(zorvik::paneui::ThemeID::nord);
    make();
    const std::vector<std::pair<SettingsPage, QString>> pages{{SettingsPage::appearance, "appearance"},
                                                              {SettingsPage::keyboard, "keyboard"},
                                                              {SettingsPage::terminal, "terminal"},
                                                              {SettingsPage::preview, "preview"},
                                                              {SettingsPage::updates, "updates"}};
    zorvik::appshell::testing::inBothLooks([&](const QString& suffix) {
        controller->show();
        for (const auto& [page, name] : pages) {
            const auto& shown = controller->pages();
            clickRow(static_cast<int>(std::ranges::find(shown, page) - shown.begin()));
            QApplication::processEvents();
            EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*controller->window(), "settings-" + name + suffix));
        }
        controller->window()->close();
    });
    // The appearance page with increased contrast.
    const bool contrastWas = zorvik::paneui::increaseContrast();
    zorvik::paneui::overrideIncreaseContrast(true);
    controller->show();
    clickRow(1);
    QApplication::processEvents();
    EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*controller->window(), "settings-appearance-contrast"));
    controller->window()->close();
    zorvik::paneui::overrideIncreaseContrast(contrastWas);
}

}  // namespace ZORVIK_UNITY_ID

namespace ZORVIK_UNITY_ID {

TEST_F(SettingsWindowControllerTest, TabFromTheSidebarReachesThePagesFirstControl) {
    settings->setSettingsPage(SettingsPage::keyboard);
    make();
    controller->show();
    QWidget* window = controller->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    sidebarTable().setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&sidebarTable(), Qt::Key_Tab);
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(), QStringLiteral("Belegung bearbeiten…"));
    window->close();
}

}  // namespace ZORVIK_UNITY_ID
