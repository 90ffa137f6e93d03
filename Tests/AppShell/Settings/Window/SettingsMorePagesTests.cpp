// The Appearance, Terminal, Preview, Updates and Keyboard pages: what they show, what the user's
// input writes, and what reaches assistive technology.

#include "AppShell/Settings/Window/SettingsPageView.h"
#include "AppShell/Settings/Window/SettingsWindowTesting.h"
#include "AppShell/Settings/Window/ThemeMiniature.h"
#include "AppShell/Settings/Window/ThemeTileAXRow.h"
#include "AppShell/Support/SheetTesting.h"
#include "Highlighting/UserGrammars/GrammarFolder.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"
#include "AppShell/Theme/ThemeRevision.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeAppearance.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::appshell;
using namespace zorvik::appshell::settingswindowtesting;
using zorvik::paneui::ThemeID;
namespace fs = std::filesystem;

namespace morepages {

class MorePagesTest : public SettingsWindowFixture {
public:
    void SetUp() override {
        SettingsWindowFixture::SetUp();
        savedSink = ThemeTileAXRow::eventSink();
        ThemeTileAXRow::eventSink() = [this](QAccessibleEvent& event) {
            if (event.type() == QAccessible::Focus) focused.push_back(event.object()->objectName().toStdString());
            if (event.type() == QAccessible::DescriptionChanged)
                announced.push_back(static_cast<QWidget*>(event.object())->accessibleDescription().toStdString());
        };
    }
    void TearDown() override {
        form.reset();
        ThemeTileAXRow::eventSink() = savedSink;
        SettingsWindowFixture::TearDown();
    }

    SettingsPageForm& show(SettingsPage page) {
        if (!model) model = makeModel();
        form = std::make_unique<SettingsPageForm>(page, model);
        form->resize(480, 640);
        form->show();
        return *form;
    }
    SettingsPageView& view() const { return *form->view(); }
    template <class W>
    W* named(const QString& name) const {
        return form->findChild<W*>(name);
    }
    template <class W>
    W* labelled(const QString& text) const {
        for (auto* widget : form->findChildren<W*>())
            if (widget->text() == text) return widget;
        return nullptr;
    }
    bool hasText(const QString& text) const {
        for (auto* label : form->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(form.get())) return true;
        return false;
    }
    QString labelText(const QString& name) const { return named<QLabel>(name)->text(); }
    static QStringList items(const QComboBox& box) {
        QStringList texts;
        for (int i = 0; i < box.count(); ++i) texts << box.itemText(i);
        return texts;
    }

    ThemeTileAXRow::EventSink savedSink;
    std::vector<std::string> focused;
    std::vector<std::string> announced;
    std::unique_ptr<SettingsPageForm> form;
};

std::string themeButton(const char* raw) { return std::string("zorv.settings.appearance.theme.") + raw; }

}  // namespace morepages

using namespace morepages;

TEST_F(MorePagesTest, ArrowKeysMoveTheThemeWithoutWrappingAndAlwaysSendTheFocus) {
    struct Case {
        ThemeID start;
        Qt::Key key;
        ThemeID end;
        const char* focus;
    };
    const std::vector<Case> cases{{ThemeID::system, Qt::Key_Left, ThemeID::system, "system"},
                                  {ThemeID::graphit, Qt::Key_Right, ThemeID::graphit, "graphit"},
                                  {ThemeID::warm, Qt::Key_Up, ThemeID::warm, "warm"},
                                  {ThemeID::warm, Qt::Key_Down, ThemeID::warm, "warm"},
                                  {ThemeID::studio, Qt::Key_Right, ThemeID::nord, "nord"},
                                  {ThemeID::nord, Qt::Key_Left, ThemeID::studio, "studio"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(zorvik::paneui::themeIDName(c.start)) + " " + std::to_string(c.key));
        settings->setTheme(c.start);
        show(SettingsPage::appearance);
        focused.clear();
        announced.clear();
        int writes = 0;
        auto watch = settings->changed().subscribe([&](std::string_view key) { writes += key == "theme"; });
        // Twice, as a held key repeats: each press is a request of its own.
        const auto serial = view().axFocusRequest().serial;
        QTest::keyClick(view().themeTileRow(), c.key);
        QTest::keyClick(view().themeTileRow(), c.key);
        EXPECT_EQ(view().axFocusRequest().serial, serial + 2);
        const bool moved = c.start != c.end;
        if (moved) {
            // The second press moves on unless the end of the row stops it.
            EXPECT_EQ(view().axFocusRequest().theme, settings->theme());
            EXPECT_GE(writes, 1);
            ASSERT_FALSE(announced.empty());
            EXPECT_EQ(announced.front(), "Theme " + SettingsPageView::themeName(c.end).toStdString() + ", ausgewählt");
            EXPECT_EQ(focused.front(), themeButton(c.focus));
        } else {
            EXPECT_EQ(settings->theme(), c.end);
            EXPECT_EQ(writes, 0);
            EXPECT_TRUE(announced.empty());
            EXPECT_EQ(focused, (std::vector<std::string>{themeButton(c.focus), themeButton(c.focus)}));
        }
    }
}

TEST_F(MorePagesTest, RightFromStudioChoosesNordAndTheFooterFollows) {
    settings->setTheme(ThemeID::studio);
    show(SettingsPage::appearance);
    EXPECT_TRUE(labelText("previewFooter").contains(QStringLiteral("mit „Studio“ aus")));
    QTest::keyClick(view().themeTileRow(), Qt::Key_Right);
    EXPECT_EQ(settings->theme(), ThemeID::nord);
    ASSERT_TRUE(defaults.get("theme").has_value());
    EXPECT_EQ(*defaults.get("theme")->as<std::string>(), "nord");
    EXPECT_EQ(announced, std::vector<std::string>{"Theme Nord, ausgewählt"});
    EXPECT_EQ(focused, std::vector<std::string>{themeButton("nord")});
    EXPECT_TRUE(labelText("previewFooter").contains(QStringLiteral("mit „Nord“ aus")));
    // The accessible buttons follow the choice.
    const auto& buttons = view().themeTileAXRow()->buttons();
    ASSERT_EQ(buttons.size(), 5u);
    EXPECT_TRUE(buttons[2]->entry().isChosen);
    EXPECT_FALSE(buttons[1]->entry().isChosen);

    // A change made elsewhere (the main window) shows at once, without an announcement.
    settings->setTheme(ThemeID::warm);
    EXPECT_TRUE(labelText("previewFooter").contains(QStringLiteral("mit „Warm“ aus")));
    EXPECT_TRUE(buttons[3]->entry().isChosen);
    EXPECT_EQ(announced.size(), 1u);
}

TEST_F(MorePagesTest, ClicksOnTilesChooseAndTheChosenTileWritesNothing) {
    settings->setTheme(ThemeID::studio);
    show(SettingsPage::appearance);
    int writes = 0;
    auto watch = settings->changed().subscribe([&](std::string_view) { ++writes; });
    QWidget* studio = named<QWidget>("themeTile.studio");
    ASSERT_NE(studio, nullptr);
    // The click passes the accessible layer and reaches the tile.
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, studio->mapTo(form.get(), studio->rect().center()));
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(announced.empty());
    QWidget* graphit = named<QWidget>("themeTile.graphit");
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, graphit->mapTo(form.get(), graphit->rect().center()));
    EXPECT_EQ(settings->theme(), ThemeID::graphit);
    EXPECT_EQ(announced, std::vector<std::string>{"Theme Graphit, ausgewählt"});

    // A press through assistive technology chooses as well.
    QAccessibleInterface* warm = QAccessible::queryAccessibleInterface(view().themeTileAXRow()->buttons()[3]);
    warm->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(settings->theme(), ThemeID::warm);
}

TEST_F(MorePagesTest, FocusOnTheRowSendsTheAccessibilityFocusToTheChosenTile) {
    settings->setTheme(ThemeID::nord);
    show(SettingsPage::appearance);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The row is the page's first stop and took the focus as the window came up.
    EXPECT_EQ(focused, std::vector<std::string>{themeButton("nord")});
    view().themeTileRow()->clearFocus();
    focused.clear();
    view().themeTileRow()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(focused, std::vector<std::string>{themeButton("nord")});
}

TEST_F(MorePagesTest, TheSystemThemeLocksTheAccentOnTheSystem) {
    settings->setThemeAccent(zorvik::paneui::ThemeAccentSource::theme);
    settings->setTheme(ThemeID::system);
    show(SettingsPage::appearance);
    QWidget* choice = named<QWidget>("zorv.settings.appearance.accent");
    ASSERT_NE(choice, nullptr);
    EXPECT_FALSE(choice->isEnabled());
    EXPECT_TRUE(labelled<QPushButton>(QStringLiteral("Systemakzent"))->isChecked());
    EXPECT_EQ(labelText("accentFooter"), QStringLiteral("Beim Theme System gilt immer der Systemakzent."));

    QTest::keyClick(view().themeTileRow(), Qt::Key_Right);
    EXPECT_TRUE(choice->isEnabled());
    EXPECT_TRUE(labelled<QPushButton>(QStringLiteral("Vom Theme"))->isChecked());
    EXPECT_EQ(labelText("accentFooter"), QStringLiteral("Menüs, Schalter und Popups behalten den Systemakzent."));
    labelled<QPushButton>(QStringLiteral("Systemakzent"))->click();
    EXPECT_EQ(settings->themeAccent(), zorvik::paneui::ThemeAccentSource::system);
}

TEST_F(MorePagesTest, ThePreviewDrawsTheCurrentAppearance) {
    settings->setTheme(ThemeID::graphit);
    show(SettingsPage::appearance);
    QWidget* preview = named<QWidget>("zorv.settings.appearance.preview");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->size(), QSize(416, 259));
    zorvik::appshell::testing::inBothLooks([&](const QString&) {
        QApplication::processEvents();
        const bool dark = zorvik::paneui::currentAppearance().dark;
        const zorvik::paneui::ThemeContext context{ThemeID::graphit, dark, false,
                                                   zorvik::paneui::ThemeAccentSource::theme};
        const QColor chrome = ThemeMiniatureColors(context, QColor()).chrome;
        // Right of the title, above the toolbar: the window's chrome.
        EXPECT_EQ(preview->grab().toImage().pixelColor(300, 5).rgb(), chrome.rgb()) << dark;
    });
}

TEST_F(MorePagesTest, ThePreviewIsDrawnAgainWhenTheThemeRevisionAdvances) {
    settings->setTheme(ThemeID::nord);
    show(SettingsPage::appearance);
    QWidget* preview = named<QWidget>("zorv.settings.appearance.preview");
    const bool contrastWas = zorvik::paneui::increaseContrast();
    zorvik::paneui::overrideIncreaseContrast(false);
    ThemeRevision::shared().advance();
    const QImage before = preview->grab().toImage();
    zorvik::paneui::overrideIncreaseContrast(true);
    // The flag alone changes nothing drawn; the revision tells the page.
    EXPECT_EQ(preview->grab().toImage(), before);
    ThemeRevision::shared().advance();
    EXPECT_NE(preview->grab().toImage(), before);
    zorvik::paneui::overrideIncreaseContrast(contrastWas);
    ThemeRevision::shared().advance();
}

TEST_F(MorePagesTest, TheFontPickerKeepsAStoredFamilyThatIsNotListed) {
    struct Case {
        std::string stored;
        std::vector<std::string> listed;
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases{{"Mono B", {"Mono C", "Mono A"}, {"Mono A", "Mono B", "Mono C"}},
                                  {"Mono C", {"Mono C", "Mono A"}, {"Mono C", "Mono A"}},
                                  {"", {"Mono C", "Mono A"}, {"Mono C", "Mono A"}},
                                  // Plain string order, not the locale's: capitals first.
                                  {"aqua", {"Zeta", "Beta"}, {"Beta", "Zeta", "aqua"}}};
    for (const Case& c : cases)
        EXPECT_EQ(SettingsPageView::familyOptions(c.stored, c.listed), c.offered) << c.stored;

    model = makeModel();
    std::vector<std::string> many;
    for (int i = 0; i < 1000; ++i) many.push_back("Mono " + std::to_string(1000 + i));
    model->setFontFamilyLister([many] { return many; });
    settings->setTerminalFontFamily("Not Installed");
    show(SettingsPage::terminal);
    auto* family = named<QComboBox>("terminalFontFamily");
    // Until the list arrives: automatic and the stored family.
    EXPECT_EQ(items(*family), (QStringList{"Automatisch", "Not Installed"}));
    ASSERT_TRUE(drainPosted());
    EXPECT_EQ(family->count(), 1002);
    EXPECT_EQ(family->currentText(), QStringLiteral("Not Installed"));
    EXPECT_EQ(family->itemText(1001), QStringLiteral("Not Installed"));
    family->setCurrentIndex(0);
    Q_EMIT family->activated(0);
    EXPECT_EQ(settings->terminalFontFamily(), "");
    EXPECT_EQ(family->count(), 1001);
}

TEST_F(MorePagesTest, TheSizeStepperShowsTheLimitedSizeAndStepsWithinIt) {
    struct Case {
        double stored;
        const char* shown;
        double up;
        double down;
    };
    const std::vector<Case> cases{{30, "24 pt", 24, 23},
                                  {4, "9 pt", 10, 9},
                                  {std::numeric_limits<double>::quiet_NaN(), "13 pt", 14, 12},
                                  {13.5, "14 pt", 14.5, 12.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings->setTerminalFontSize(c.stored);
        show(SettingsPage::terminal);
        auto* size = named<QAbstractSpinBox>("terminalFontSize");
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->text(), QString::fromUtf8(c.shown));
        size->stepUp();
        EXPECT_EQ(settings->terminalFontSize(), c.up);
        settings->setTerminalFontSize(c.stored);
        size->stepDown();
        EXPECT_EQ(settings->terminalFontSize(), c.down);
    }
    EXPECT_EQ(SettingsPageView::pointsText(13, QLocale::c()), QStringLiteral("13 pt"));
}

TEST_F(MorePagesTest, TheTerminalAndPreviewSwitchesWriteTheirSettings) {
    show(SettingsPage::terminal);
    auto* meta = named<QComboBox>("zorv.settings.terminalOptionKey");
    EXPECT_EQ(items(*meta), (QStringList{"Aus", "Linke Alt-Taste", "Rechte Alt-Taste", "Beide"}));
    Q_EMIT meta->activated(2);
    EXPECT_EQ(settings->terminalOptionKey(), zorvik::paneui::TerminalOptionKey::right);
    EXPECT_TRUE(hasText(QStringLiteral("Alt+←, Alt+→ und Alt+Rücktaste springen und löschen immer wortweise.")));
    named<QCheckBox>("zorv.settings.terminalServerFollow")->click();
    EXPECT_FALSE(settings->terminalServerFollow());
    labelled<QCheckBox>(QStringLiteral("Seite folgt beim Tippen"))->click();
    EXPECT_FALSE(settings->terminalLiveFollow());

    show(SettingsPage::preview);
    named<QCheckBox>("zorv.settings.previewHighlighting")->click();
    EXPECT_FALSE(settings->previewHighlightsSyntax());
    named<QCheckBox>("zorv.settings.previewDelimitedAsTable")->click();
    EXPECT_FALSE(settings->previewShowsDelimitedAsTable());
    EXPECT_EQ(labelText("grammarFolder"),
              QString::fromStdString(zorvik::highlighting::GrammarFolder::displayPath()));
}

TEST_F(MorePagesTest, TheLastCheckLine) {
    using namespace std::chrono;
    EXPECT_EQ(SettingsPageView::lastCheckText(std::nullopt, QLocale::c(), QTimeZone::utc()),
              QStringLiteral("Noch nie gesucht"));
    const system_clock::time_point when = sys_days{2026y / December / 19} + 20h + 26min;
    EXPECT_EQ(SettingsPageView::lastCheckText(when, QLocale(QLocale::German, QLocale::Germany), QTimeZone::utc()),
              QStringLiteral("Zuletzt gesucht: 19. Dez. 2026, 20:26"));
    EXPECT_EQ(SettingsPageView::lastCheckText(when, QLocale(QLocale::German, QLocale::Germany),
                                              QTimeZone(3600)),
              QStringLiteral("Zuletzt gesucht: 19. Dez. 2026, 21:26"));
}

TEST_F(MorePagesTest, TheUpdateSwitchesShowWhatTheUpdaterReports) {
    updater->available = true;
    show(SettingsPage::updates);
    auto* checks = named<QCheckBox>("zorv.settings.updates.automaticChecks");
    auto* install = named<QCheckBox>("zorv.settings.updates.automaticInstall");
    auto* now = named<QPushButton>("zorv.settings.updates.checkNow");
    EXPECT_FALSE(install->isEnabled());
    EXPECT_FALSE(now->isEnabled());
    EXPECT_EQ(labelText("lastCheck"), QStringLiteral("Noch nie gesucht"));
    EXPECT_EQ(labelText("updatesNote"), QStringLiteral("Ein Systemprofil sendet Zorvik nicht."));

    checks->click();
    EXPECT_TRUE(updater->checks);
    EXPECT_TRUE(checks->isChecked());
    EXPECT_EQ(labelText("updatesNote"), QStringLiteral("Täglich; ein Systemprofil sendet Zorvik nicht."));

    // The updater changes by itself: the page follows.
    updater->allows = true;
    updater->canCheck = true;
    updater->downloads = true;
    updater->last = std::chrono::system_clock::now();
    updater->changed();
    EXPECT_TRUE(install->isEnabled());
    EXPECT_TRUE(install->isChecked());
    EXPECT_TRUE(now->isEnabled());
    EXPECT_TRUE(labelText("lastCheck").startsWith(QStringLiteral("Zuletzt gesucht: ")));

}

TEST_F(MorePagesTest, AWriteTheUpdaterRefusesShowsItsOwnValue) {
    // An updater managed elsewhere: it keeps automatic checks off whatever is written.
    class RefusingUpdater final : public AppUpdater {
    public:
        int writes = 0;
        bool isAvailable() const override { return true; }
        QObject* menuTarget() const override { return nullptr; }
        const char* menuAction() const override { return nullptr; }
        bool automaticallyChecksForUpdates() const override { return false; }
        void setAutomaticallyChecksForUpdates(bool) override { ++writes; }
        bool automaticallyDownloadsUpdates() const override { return false; }
        void setAutomaticallyDownloadsUpdates(bool) override { ++writes; }
        bool allowsAutomaticUpdates() const override { return true; }
        bool canCheckForUpdates() const override { return true; }
        std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const override { return {}; }
        void checkForUpdates() override {}
        const std::function<void()>& onChange() const override { return onChange_; }
        void setOnChange(std::function<void()> handler) override { onChange_ = std::move(handler); }

    private:
        std::function<void()> onChange_;
    };
    auto refusing = std::make_shared<RefusingUpdater>();
    SettingsWindowModel::Parts parts;
    parts.settings = settings.get();
    parts.keymap = storage.get();
    parts.updates = UpdateSettingsModel::make(refusing);
    parts.fontFamilyLister = [] { return std::vector<std::string>{}; };
    parts.main = queue;
    parts.workers = workers.get();
    model = SettingsWindowModel::make(std::move(parts));
    show(SettingsPage::updates);
    auto* checks = named<QCheckBox>("zorv.settings.updates.automaticChecks");
    auto* install = named<QCheckBox>("zorv.settings.updates.automaticInstall");
    checks->click();
    install->click();
    EXPECT_EQ(refusing->writes, 2);
    EXPECT_FALSE(checks->isChecked());
    EXPECT_FALSE(install->isChecked());
    EXPECT_EQ(labelText("updatesNote"), QStringLiteral("Ein Systemprofil sendet Zorvik nicht."));
}

TEST_F(MorePagesTest, OpeningTheKeymapFileMakesItFirst) {
    show(SettingsPage::keyboard);
    auto* reset = labelled<QPushButton>(QStringLiteral("Zurücksetzen…"));
    EXPECT_EQ(labelText("keymapState"), QStringLiteral("Vorlage"));
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(named<QLabel>("keymapPath")->toolTip(), QString::fromStdString(storage->fileURL().string()));

    labelled<QPushButton>(QStringLiteral("Datei öffnen…"))->click();
    EXPECT_TRUE(fs::is_regular_file(storage->fileURL()));
    EXPECT_EQ(opened, std::vector<fs::path>{storage->fileURL()});
    EXPECT_EQ(labelText("keymapState"), QStringLiteral("Eigene Belegung aktiv"));
    EXPECT_TRUE(reset->isEnabled());

    labelled<QPushButton>(QStringLiteral("Belegung bearbeiten…"))->click();
    EXPECT_EQ(editorOpenings, 1);
}

TEST_F(MorePagesTest, AKeymapFileThatCannotBeMadeShowsWhyAndOpensNothing) {
    const fs::path folder = storage->fileURL().parent_path();
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "its folder is a file" : "dangling link");
        fs::remove_all(folder);
        if (blocked) {
            writeAt(folder, "not a folder");
        } else {
            fs::create_directories(folder);
            fs::create_symlink(folder / "missing.json", storage->fileURL());
        }
        show(SettingsPage::keyboard);
        labelled<QPushButton>(QStringLiteral("Datei öffnen…"))->click();
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(labelText("keymapState").startsWith(QStringLiteral("Datei fehlerhaft: "))) << labelText("keymapState").toStdString();
        ASSERT_TRUE(model->keymapErrorText().has_value());
        EXPECT_EQ(labelText("keymapState"),
                  QStringLiteral("Datei fehlerhaft: ") + QString::fromStdString(*model->keymapErrorText()));
    }
    fs::remove_all(folder);
}

TEST_F(MorePagesTest, TheStatusRowsComeInTheirOrder) {
    write("{}");
    storage->setLoadError("kaputt");
    show(SettingsPage::keyboard);
    // The error wins over the override.
    EXPECT_EQ(labelText("keymapState"), QStringLiteral("Datei fehlerhaft: kaputt"));
    storage->setLoadError(std::nullopt);
    model->performKeymapReset();
    storage->setShadowedNotice("⌘Q gehört dem Menü");
    model->refreshKeymapStatus();
    auto* status = named<QWidget>("status");
    const auto rows = status->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    std::vector<QString> shown;
    for (auto* label : rows)
        if (label->isVisibleTo(form.get())) shown.push_back(label->text());
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], QStringLiteral("Vorlage"));
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("In den Papierkorb gelegt")));
    EXPECT_EQ(shown[2], QStringLiteral("⌘Q gehört dem Menü"));

    // Declining a later reset still takes the earlier notice away; the file stays.
    write("{}");
    model->refreshKeymapStatus();
    confirmAtOnce = false;
    labelled<QPushButton>(QStringLiteral("Zurücksetzen…"))->click();
    EXPECT_EQ(confirmations, 1);
    EXPECT_FALSE(named<QLabel>("keymapResetNotice")->isVisibleTo(form.get()));
    EXPECT_TRUE(fs::exists(storage->fileURL()));
}

}  // namespace ZORVIK_UNITY_ID

namespace ZORVIK_UNITY_ID {

TEST_F(MorePagesTest, ALongOrUndecodablePathTakesTwoLinesAtMost) {
    // 4,000 bytes of folders, one of them named with a byte that is not UTF-8.
    fs::path base = data;
    base /= std::string("bad\xff") + "name";
    while (base.native().size() < 4000) base /= std::string(200, 'x');
    storage = std::make_unique<KeymapStorage>(base);
    show(SettingsPage::keyboard);
    auto* path = named<QLabel>("keymapPath");
    ASSERT_NE(path, nullptr);
    const QString full = path->toolTip();
    EXPECT_GE(full.size(), 4000);
    EXPECT_TRUE(full.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(path->textFormat(), Qt::PlainText);
    const QStringList lines = path->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    // The beginning and the file name stay; the middle gives way.
    EXPECT_TRUE(full.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("keymap.json")));
    EXPECT_TRUE(lines[1].contains(QChar(0x2026)));
    const QFontMetrics metrics(path->font());
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), path->contentsRect().width());
    // Selectable with the mouse, but no stop for the Tab key.
    EXPECT_TRUE(path->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(path->focusPolicy() & Qt::TabFocus);
}

}  // namespace ZORVIK_UNITY_ID
