// The General and Files pages: what their controls show, what the user's input stores, and what
// reaches the main window.

#include "AppShell/Settings/Window/SettingsPageView.h"
#include "AppShell/Settings/Window/SettingsWindowTesting.h"
#include "Commands/Jobs/ConflictSheetModel.h"
#include "FileKitCore/Operations/Verdict.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::appshell;
using namespace zorvik::appshell::settingswindowtesting;
using zorvik::filekitcore::ConflictKind;
using zorvik::filekitcore::Verdict;

class SettingsPagesTest : public SettingsWindowFixture {
public:
    void SetUp() override {
        SettingsWindowFixture::SetUp();
        model = makeModel();
    }
    void TearDown() override {
        form.reset();
        SettingsWindowFixture::TearDown();
    }

    SettingsPageForm& show(SettingsPage page) {
        form = std::make_unique<SettingsPageForm>(page, model);
        form->resize(480, 600);
        form->show();
        return *form;
    }
    template <class W>
    W* named(const QString& name) const {
        return form->findChild<W*>(name);
    }
    QCheckBox* toggle(const QString& label) const {
        for (auto* box : form->findChildren<QCheckBox*>())
            if (box->text() == label) return box;
        return nullptr;
    }
    QComboBox* picker(ConflictKind kind) const {
        return named<QComboBox>(QStringLiteral("preset.") +
                                QString::fromStdString(zorvik::commands::ConflictSheetModel::helpAnchor(kind)));
    }
    static QStringList items(const QComboBox& box) {
        QStringList texts;
        for (int i = 0; i < box.count(); ++i) texts << box.itemText(i);
        return texts;
    }

    std::unique_ptr<SettingsPageForm> form;
};

TEST_F(SettingsPagesTest, BuildingThePagesWritesNothing) {
    int told = 0;
    auto watch = settings->changed().subscribe([&](std::string_view) { ++told; });
    for (SettingsPage page : {SettingsPage::general, SettingsPage::files}) {
        show(page);
        EXPECT_EQ(form->objectName(), QString::fromStdString(SettingsPages::paneIdentifier(page)));
    }
    EXPECT_EQ(told, 0);
    for (const char* key : {"functionBarVisible", "showsHiddenEntries", "tooltipDelay", "conflictPresets",
                            "undoCaptures", "remembersVisitedFolders"})
        EXPECT_FALSE(defaults.get(key).has_value()) << key;
}

TEST_F(SettingsPagesTest, TheTooltipDelayShowsItsNearestChoice) {
    EXPECT_EQ(SettingsPageView::secondsText(0.3, QLocale(QLocale::German)), QStringLiteral("0,3 s"));
    EXPECT_EQ(SettingsPageView::secondsText(2.0, QLocale(QLocale::German)), QStringLiteral("2,0 s"));
    struct Case {
        double stored;
        int index;
    };
    const std::vector<Case> cases{{0.7, 3}, {0, 0}, {-1, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {9, 6}};
    show(SettingsPage::general);
    auto* delay = named<QComboBox>(QStringLiteral("tooltipDelay"));
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->count(), 7);
    EXPECT_EQ(delay->itemText(0), QStringLiteral("System"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings->setTooltipDelay(c.stored);
        EXPECT_EQ(delay->currentIndex(), c.index);
    }
    settings->setTooltipDelay(0.7);
    EXPECT_EQ(delay->currentText(), SettingsPageView::secondsText(0.8));

    // The user's choice is stored as its value.
    delay->setFocus();
    QTest::keyClick(delay, Qt::Key_Down);
    EXPECT_EQ(settings->tooltipDelay(), 1.0);
}

TEST_F(SettingsPagesTest, ConflictPickersOfferOnlyPresets) {
    show(SettingsPage::files);
    EXPECT_EQ(items(*picker(ConflictKind::fileCollision)),
              (QStringList{"Fragen", "Überspringen", "Ersetzen", "Automatisch umbenennen", "Älteres ersetzen"}));
    EXPECT_EQ(items(*picker(ConflictKind::directoryCollision)),
              (QStringList{"Fragen", "Überspringen", "Zusammenführen", "Automatisch umbenennen"}));
    EXPECT_EQ(items(*picker(ConflictKind::identicalFile)), (QStringList{"Fragen", "Überspringen", "Ersetzen"}));
    EXPECT_EQ(items(*picker(ConflictKind::caseFoldCollision)),
              (QStringList{"Fragen", "Überspringen", "Automatisch umbenennen"}));
    EXPECT_EQ(items(*picker(ConflictKind::invalidCharacter)),
              (QStringList{"Fragen", "Überspringen", "Ungültige Zeichen ersetzen"}));
}

TEST_F(SettingsPagesTest, AVerdictIsStoredAtOnceAndAskingRemovesTheEntry) {
    // Kept as stored: a preset for a kind the page does not list, and one it does not offer.
    settings->setConflictPresets({{ConflictKind::sourceInternalCollision, Verdict::skip()},
                                  {ConflictKind::fileCollision, Verdict::skipIdentical()}});
    ASSERT_EQ(settings->conflictPresets().size(), 2u);
    show(SettingsPage::files);
    EXPECT_EQ(picker(ConflictKind::fileCollision)->currentIndex(), -1);

    QComboBox* folders = picker(ConflictKind::directoryCollision);
    EXPECT_EQ(folders->currentIndex(), 0);
    folders->setFocus();
    QTest::keyClick(folders, Qt::Key_Down);
    EXPECT_EQ(settings->conflictPresets().at(ConflictKind::directoryCollision), Verdict::skip());
    EXPECT_EQ(settings->conflictPresets().at(ConflictKind::fileCollision), Verdict::skipIdentical());
    EXPECT_EQ(settings->conflictPresets().at(ConflictKind::sourceInternalCollision), Verdict::skip());
    const auto stored = defaults.dictionary("conflictPresets");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 3u);

    QTest::keyClick(folders, Qt::Key_Up);
    EXPECT_FALSE(settings->conflictPresets().contains(ConflictKind::directoryCollision));
    EXPECT_EQ(settings->conflictPresets().size(), 2u);
    EXPECT_EQ(picker(ConflictKind::fileCollision)->currentIndex(), -1);
}

TEST_F(SettingsPagesTest, TheBarToggleReachesAnOpenWindowAtOnce) {
    show(SettingsPage::general);
    QCheckBox* bar = toggle(QStringLiteral("F-Tasten-Leiste anzeigen"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isChecked());
    bar->click();
    EXPECT_FALSE(settings->functionBarVisible());
    EXPECT_EQ(host.calls, std::vector<std::string>{"bar off"});

    // With the main window closed only the setting changes.
    hostPresent = false;
    bar->click();
    EXPECT_TRUE(settings->functionBarVisible());
    EXPECT_EQ(host.calls.size(), 1u);

    // The toggle follows a change that comes from the window.
    settings->setFunctionBarVisible(false);
    EXPECT_FALSE(bar->isChecked());
}

TEST_F(SettingsPagesTest, ButtonsActOnTheApplication) {
    show(SettingsPage::general);
    settings->setRemembersVisitedFolders(false);
    EXPECT_FALSE(named<QCheckBox>(QStringLiteral("zorv.settings.general.remembersVisitedFolders"))->isChecked());
    auto* forget = named<QPushButton>(QStringLiteral("zorv.settings.general.forgetVisitedFolders"));
    ASSERT_NE(forget, nullptr);
    EXPECT_TRUE(forget->isEnabled());
    forget->click();
    EXPECT_EQ(forgets, 1);

    show(SettingsPage::files);
    auto* columns = named<QPushButton>(QStringLiteral("zorv.settings.files.resetColumnWidths"));
    ASSERT_NE(columns, nullptr);
    columns->click();
    EXPECT_EQ(host.calls, std::vector<std::string>{"reset columns"});
    hostPresent = false;
    columns->click();
    EXPECT_EQ(host.calls.size(), 1u);

    QCheckBox* undo = toggle(QStringLiteral("Überschriebene Dateien für Rückgängig sichern"));
    ASSERT_NE(undo, nullptr);
    undo->click();
    EXPECT_FALSE(settings->undoCaptures());
}

TEST_F(SettingsPagesTest, HelpShowsOnlyWhileTooltipsAreOn) {
    show(SettingsPage::general);
    auto* forget = named<QPushButton>(QStringLiteral("zorv.settings.general.forgetVisitedFolders"));
    TooltipSwitch::shared().setEnabled(true);
    EXPECT_FALSE(forget->toolTip().isEmpty());
    TooltipSwitch::shared().setEnabled(false);
    EXPECT_TRUE(forget->toolTip().isEmpty());
    for (auto* widget : form->findChildren<QWidget*>()) EXPECT_TRUE(widget->toolTip().isEmpty());
}

TEST_F(SettingsPagesTest, ShowingAPageRefreshesTheModel) {
    write(canonical({{"cmd+j", "markAll"}}));
    EXPECT_FALSE(model->keymapHasOverride());
    show(SettingsPage::files);
    EXPECT_TRUE(model->keymapHasOverride());
    EXPECT_TRUE(model->fontListTaskStarted());
}

}  // namespace ZORVIK_UNITY_ID
