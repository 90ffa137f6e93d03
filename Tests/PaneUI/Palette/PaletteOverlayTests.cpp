#include "PaneUI/Palette/PaletteFillView.h"
#include "PaneUI/Palette/PaletteListView.h"
#include "PaneUI/Palette/PaletteOverlay.h"
#include "PaneUI/Palette/PalettePanelView.h"
#include "PaneUI/Palette/PaletteRowCell.h"
#include "PaneUI/Palette/PaletteSource.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ListIconView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using K = PaletteItemKind;
using Reason = PaletteCloseReason;

PaletteItem paletteItem(K kind, std::string id, std::string title, bool enabled = true,
                        std::optional<std::string> reason = {}) {
    PaletteItem i;
    i.kind = kind;
    i.id = std::move(id);
    i.title = std::move(title);
    i.isEnabled = enabled;
    i.reason = std::move(reason);
    return i;
}
PaletteItem command(std::string title) { return paletteItem(K::command, title, title); }
PaletteItem folder(std::string path) {
    const auto slash = path.rfind('/');
    PaletteItem i = paletteItem(K::folder, path, path.substr(slash + 1));
    i.detail = path;
    return i;
}

// A source whose full list the test hands over when it likes (or never).
struct HeldSource final : PaletteSource {
    std::vector<PaletteItem> provisional;
    std::vector<std::function<void(std::vector<PaletteItem>)>> pending;
    std::vector<std::pair<std::string, PaletteActivation>> activations;
    std::function<void()> onActivate;
    int asked = 0;

    explicit HeldSource(std::vector<PaletteItem> items = {}) : provisional(std::move(items)) {}
    std::vector<PaletteItem> provisionalItems() override { return provisional; }
    void items(std::function<void(std::vector<PaletteItem>)> deliver) override {
        ++asked;
        pending.push_back(std::move(deliver));
    }
    void activate(const std::string& id, PaletteActivation mode) override {
        if (onActivate) onActivate();
        activations.emplace_back(id, mode);
    }
    void answer(std::size_t request, std::vector<PaletteItem> items) { pending.at(request)(std::move(items)); }
};

class PaletteOverlayTest : public ::testing::Test {
protected:
    QWidget window;
    QLineEdit* other = nullptr;
    PaletteOverlay* overlay = nullptr;
    std::vector<Reason> closes;
    std::vector<std::string> refusals;
    std::vector<std::string> spoken;

    void SetUp() override {
        window.resize(800, 520);
        testing::fillWithChromeBackground(window);
        other = new QLineEdit(&window);
        other->setGeometry(20, 480, 200, 24);
        overlay = new PaletteOverlay(&window);
        overlay->setGeometry(window.rect());
        overlay->onClose = [this](Reason reason) { closes.push_back(reason); };
        overlay->onRefused = [this](const std::string& text) { refusals.push_back(text); };
        overlay->announce = [this](const std::string& text) { spoken.push_back(text); };
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
    }

    void open(std::vector<std::shared_ptr<PaletteSource>> sources) {
        overlay->open(std::move(sources));
        ASSERT_TRUE(overlay->field().hasFocus());
    }
    // Lets the opening's tasks ask their sources.
    void runTasks() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&overlay->field(), key, modifiers);
    }
    std::optional<int> selected() const { return overlay->list().selectedRow(); }
    std::vector<std::string> titles() const {
        std::vector<std::string> shown;
        for (const auto& match : overlay->list().matches()) shown.push_back(match.item.title);
        return shown;
    }
};

TEST_F(PaletteOverlayTest, OpeningWithoutSourcesShowsTheSearchRowAlone) {
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(overlay->field().objectName(), QStringLiteral("zorv.palette.field"));
    EXPECT_EQ(overlay->field().accessibleName(), QStringLiteral("Befehlspalette"));
    EXPECT_EQ(overlay->field().placeholderText(), QStringLiteral("Befehl, Ordner oder Einstellung"));
    EXPECT_EQ(overlay->searchSymbol().symbol(), "magnifyingglass");
    open({});
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->list().isHidden());
    EXPECT_TRUE(overlay->fieldSeparator().isHidden());
    EXPECT_TRUE(overlay->footerBar().isHidden());
    EXPECT_EQ(spoken, (std::vector<std::string>{"Treffer: 0"}));
    EXPECT_EQ(overlay->panel().height(), overlay->field().parentWidget()->height());
}

TEST_F(PaletteOverlayTest, AnswersOfAnEarlierOpeningOrAfterTheCloseAreDropped) {
    // An empty query lists folders.
    auto late = std::make_shared<HeldSource>(std::vector{folder("/k/Kopieren")});
    open({late});
    EXPECT_EQ(titles(), (std::vector<std::string>{"Kopieren"}));  // provisional items at once
    EXPECT_EQ(late->asked, 0);
    runTasks();
    ASSERT_EQ(late->asked, 1);

    overlay->close(Reason::dismissed);
    late->answer(0, {folder("/k/Nach dem Schließen")});
    open({late});
    late->answer(0, {folder("/k/Aus der ersten Öffnung")});
    EXPECT_EQ(titles(), (std::vector<std::string>{"Kopieren"}));
    runTasks();
    ASSERT_EQ(late->asked, 2);
    late->answer(1, {folder("/k/Kopieren"), folder("/k/Verschieben")});
    EXPECT_EQ(titles(), (std::vector<std::string>{"Kopieren", "Verschieben"}));

    // A task that starts after the close never asks its source.
    overlay->close(Reason::dismissed);
    open({late});
    overlay->close(Reason::dismissed);
    runTasks();
    EXPECT_EQ(late->asked, 2);
}

TEST_F(PaletteOverlayTest, AMergeKeepsTheSelectedItemByKindAndID) {
    auto extra = std::make_shared<HeldSource>();
    auto folders = std::make_shared<HeldSource>(std::vector{folder("/a/Alpha"), folder("/a/Beta"), folder("/a/Gamma")});
    open({extra, folders});
    runTasks();
    key(Qt::Key_Down);
    ASSERT_EQ(selected(), 1);
    EXPECT_EQ(titles()[1], "Beta");
    // Four stronger folders arrive from the first source: Beta moves down and stays selected.
    extra->answer(0, {folder("/n/Neu1"), folder("/n/Neu2"), folder("/n/Neu3"), folder("/n/Neu4")});
    ASSERT_TRUE(selected());
    EXPECT_EQ(overlay->list().matches()[static_cast<std::size_t>(*selected())].item, folder("/a/Beta"));
    EXPECT_GE(*selected(), 3);
    // When the selected item has gone, the first row is selected.
    folders->answer(0, {folder("/a/Alpha"), folder("/a/Gamma")});
    EXPECT_EQ(selected(), 0);
    EXPECT_EQ(overlay->origins().size(), 6u);

    // Typing after moving ranks again from the first row.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    ASSERT_EQ(selected(), 2);
    QTest::keyClicks(&overlay->field(), "a");
    EXPECT_EQ(selected(), 0);
}

TEST_F(PaletteOverlayTest, MovesFromNoSelectionAndClamps) {
    std::vector<PaletteItem> five;
    for (auto path : {"/Eins", "/Zwei", "/Drei", "/Vier", "/Fünf"}) five.push_back(folder(path));
    open({std::make_shared<HeldSource>(five)});
    const struct {
        Qt::Key key;
        int row;
    } cases[] = {{Qt::Key_Down, 0}, {Qt::Key_Up, 4}, {Qt::Key_PageDown, 4}, {Qt::Key_PageUp, 0}};
    for (const auto& c : cases) {
        overlay->list().select(std::nullopt);
        key(c.key);
        EXPECT_EQ(selected(), c.row) << c.key;
    }
    key(Qt::Key_PageDown);
    EXPECT_EQ(selected(), 4);
    key(Qt::Key_Down);
    EXPECT_EQ(selected(), 4);  // no wrap-around
    spoken.clear();
    key(Qt::Key_Up);
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0], PaletteRowCell::spokenText(overlay->list().matches()[3].item));
    // Tab and Shift+Tab stay in the field.
    key(Qt::Key_Tab);
    key(Qt::Key_Backtab);
    EXPECT_TRUE(overlay->field().hasFocus());
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(PaletteOverlayTest, ReturnAndItsModes) {
    // Every item matches "x".
    auto source = std::make_shared<HeldSource>(std::vector{
        command("x Befehl"), folder("/x/Ordner"), paletteItem(K::command, "stumm", "x Stumm", false),
        paletteItem(K::command, "grund", "x Mit Grund", false, "Zwei Ordner nötig")});
    std::optional<std::string> otherSide;
    std::vector<PaletteActivation> asked;
    overlay->modeRefusal = [&](PaletteActivation mode) {
        asked.push_back(mode);
        return mode == PaletteActivation::otherSide ? otherSide : std::nullopt;
    };
    auto run = [&](const std::string& id, Qt::Key k, Qt::KeyboardModifiers modifiers) {
        if (overlay->isHidden()) {
            open({source});
            QTest::keyClicks(&overlay->field(), "x");
        }
        const auto& matches = overlay->list().matches();
        ASSERT_EQ(matches.size(), 4u);
        for (std::size_t row = 0; row < matches.size(); ++row) {
            if (matches[row].item.id == id) overlay->list().select(static_cast<int>(row));
        }
        key(k, modifiers);
    };

    // Alt+Return on a command runs it here.
    run("x Befehl", Qt::Key_Return, Qt::AltModifier);
    ASSERT_EQ(source->activations.size(), 1u);
    EXPECT_EQ(source->activations.back(), (std::pair<std::string, PaletteActivation>{"x Befehl", PaletteActivation::here}));
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        PaletteActivation mode;
    } modes[] = {{Qt::Key_Return, Qt::NoModifier, PaletteActivation::here},
                 {Qt::Key_Return, Qt::ControlModifier, PaletteActivation::newTab},
                 {Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier, PaletteActivation::newTab},
                 {Qt::Key_Return, Qt::AltModifier, PaletteActivation::otherSide},
                 {Qt::Key_Enter, Qt::KeypadModifier | Qt::AltModifier, PaletteActivation::otherSide}};
    for (const auto& m : modes) {
        run("/x/Ordner", m.key, m.modifiers);
        EXPECT_EQ(source->activations.back(), (std::pair<std::string, PaletteActivation>{"/x/Ordner", m.mode}));
        EXPECT_TRUE(overlay->isHidden());
    }
    // Ctrl+Alt+Return is neither mode: nothing runs.
    const auto before = source->activations.size();
    run("/x/Ordner", Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(source->activations.size(), before);
    EXPECT_TRUE(overlay->isVisible());

    // A refused mode leaves the palette open and tells why.
    otherSide = "Die Gegenseite zeigt die Vorschau";
    run("/x/Ordner", Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(source->activations.size(), before);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(refusals, (std::vector<std::string>{"Die Gegenseite zeigt die Vorschau"}));

    // Disabled items are refused with their reason, or "Gerade nicht verfügbar".
    run("grund", Qt::Key_Return, Qt::NoModifier);
    run("stumm", Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(source->activations.size(), before);
    EXPECT_EQ(refusals.back(), "Gerade nicht verfügbar");
    EXPECT_EQ(refusals.at(refusals.size() - 2), "Zwei Ordner nötig");
}

TEST_F(PaletteOverlayTest, ClosesOnceWithItsReason) {
    auto source = std::make_shared<HeldSource>(std::vector{folder("/o/Ordner")});
    // The palette has closed before the source begins.
    source->onActivate = [&] {
        EXPECT_TRUE(overlay->isHidden());
        EXPECT_EQ(closes, (std::vector<Reason>{Reason::activating}));
    };
    open({source});
    key(Qt::Key_Return);
    EXPECT_EQ(source->activations.size(), 1u);

    closes.clear();
    open({source});
    key(Qt::Key_Escape);
    EXPECT_EQ(closes, (std::vector<Reason>{Reason::dismissed}));
    overlay->close(Reason::dismissed);
    EXPECT_EQ(closes.size(), 1u);

    // A click beside the card closes; one on the card does not, and neither reaches below.
    closes.clear();
    open({source});
    QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->panel().geometry().center());
    EXPECT_TRUE(closes.empty());
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, overlay->height() - 4));
    EXPECT_EQ(closes, (std::vector<Reason>{Reason::dismissed}));

    // Another view of the window taking the keyboard closes it once.
    closes.clear();
    open({source});
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(closes, (std::vector<Reason>{Reason::focusMovedAway}));
    EXPECT_TRUE(other->hasFocus());
}

TEST_F(PaletteOverlayTest, FolderStrengthsFollowEachSourcesOrderFirstSourceWins) {
    auto a = folder("/A"), b = folder("/B"), c = folder("/C"), d = folder("/D");
    open({std::make_shared<HeldSource>(std::vector{a, b, c})});
    EXPECT_EQ(overlay->strengths(), (std::unordered_map<std::string, double>{{"/A", 3}, {"/B", 2}, {"/C", 1}}));

    auto first = std::make_shared<HeldSource>(std::vector{a, a, command("x"), b, c});
    auto second = std::make_shared<HeldSource>(std::vector{c, d});
    overlay->close(Reason::dismissed);
    open({first, second});
    EXPECT_EQ(overlay->strengths(),
              (std::unordered_map<std::string, double>{{"/A", 4}, {"/B", 3}, {"/C", 2}, {"/D", 2}}));
    // A known id keeps its strength and uses up no step: /D is the second list's first new folder.
    EXPECT_EQ(overlay->origins(), (std::vector<std::size_t>{0, 0, 0, 0, 0, 1, 1}));

    // The same folder in two sources: the first one lists it, so the first one carries it out.
    QTest::keyClicks(&overlay->field(), "C");
    ASSERT_FALSE(overlay->list().matches().empty());
    EXPECT_EQ(overlay->list().matches()[0].item.id, "/C");
    key(Qt::Key_Return);
    EXPECT_EQ(first->activations.size(), 1u);
    EXPECT_TRUE(second->activations.empty());
}

TEST_F(PaletteOverlayTest, PanelLayoutAndFooter) {
    auto source = std::make_shared<HeldSource>(std::vector{command("Befehl"), folder("/home/anna/Ordner")});
    std::optional<std::string> otherSide;
    overlay->modeRefusal = [&](PaletteActivation) { return otherSide; };
    auto query = [&](const char* text) {
        overlay->field().clear();
        QTest::keyClicks(&overlay->field(), text);
    };
    window.resize(500, 400);
    overlay->setGeometry(window.rect());
    open({source});
    EXPECT_EQ(overlay->panel().geometry(), QRect(8, 12, 484, overlay->panel().height()));
    using Hint = PaletteOverlay::FooterHint;
    query("Befehl");
    EXPECT_FALSE(overlay->footerBar().isHidden());
    EXPECT_EQ(overlay->footerHints(), (std::vector<Hint>{{"Eingabe Öffnen", ThemeRole::text}}));
    const int withFooter = overlay->panel().height();

    query("Ordner");
    EXPECT_EQ(overlay->footerHints(), (std::vector<Hint>{{"Eingabe Öffnen", ThemeRole::text},
                                                         {"Alt+Eingabe Gegenseite", ThemeRole::text},
                                                         {"Strg+Eingabe Neuer Tab", ThemeRole::text}}));
    otherSide = "Die Gegenseite zeigt einen Server";
    query("Ordner");
    EXPECT_EQ(overlay->footerHints().at(1), (Hint{"Alt+Eingabe Gegenseite", ThemeRole::hidden}));
    EXPECT_EQ(overlay->footerHints().at(2).role, ThemeRole::text);
    EXPECT_TRUE(overlay->footer().text().contains(ZorvikTheme::color(ThemeRole::hidden).name(QColor::HexArgb)));
    query("Befehl");
    EXPECT_EQ(overlay->footerHints().size(), 1u);

    // Without a match the card shrinks to the search row and keeps its top.
    query("zzzz");
    EXPECT_TRUE(overlay->footerBar().isHidden());
    EXPECT_TRUE(overlay->list().isHidden());
    EXPECT_LT(overlay->panel().height(), withFooter);
    EXPECT_EQ(overlay->panel().y(), 12);

    window.resize(1200, 600);
    overlay->setGeometry(window.rect());
    EXPECT_EQ(overlay->panel().geometry().width(), 580);
    EXPECT_EQ(overlay->panel().geometry().x(), (1200 - 580) / 2);
    EXPECT_EQ(overlay->panel().y(), 12);
}

TEST_F(PaletteOverlayTest, WithoutTheAnnounceHookTheListDescribesTheCount) {
    overlay->announce = nullptr;
    open({std::make_shared<HeldSource>(std::vector{folder("/Eins"), folder("/Zwei")})});
    EXPECT_EQ(overlay->list().accessibleDescription(), QStringLiteral("Treffer: 2"));
    key(Qt::Key_Down);
    EXPECT_EQ(overlay->list().accessibleDescription(),
              QString::fromStdString(PaletteRowCell::spokenText(overlay->list().matches()[1].item)));
}

class PaletteOverlayScreenshots : public PaletteOverlayTest {
protected:
    void picture(const QString& name, int downs) {
        window.resize(760, 460);
        overlay->setGeometry(window.rect());
        PaletteItem copy = command("Ordner kopieren");
        copy.keyHint = "F5";
        PaletteItem compare = command("Ordner vergleichen");
        compare.keyHint = "Strg+Umschalt+C";
        PaletteItem projects = folder("/home/anna/Projekte/Ordnerablage");
        projects.detail = "~/Projekte/Ordnerablage";
        PaletteItem backup = folder("/media/anna/Backup/Ordner");
        backup.detail = backup.id;
        backup.isEnabled = false;
        backup.reason = "Datenträger nicht verbunden";
        PaletteItem share = folder("/mnt/share/Ordner-Netz");
        share.isEnabled = false;
        share.reason = "Netzwerkfreigabe";
        overlay->modeRefusal = [](PaletteActivation) { return std::optional<std::string>("Die Gegenseite zeigt einen Server"); };
        open({std::make_shared<HeldSource>(std::vector{copy, compare, projects, backup, share})});
        QTest::keyClicks(&overlay->field(), "ord");
        for (int step = 0; step < downs; ++step) key(Qt::Key_Down);
        QApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(window, name));
        overlay->close(Reason::dismissed);
    }
};

TEST_F(PaletteOverlayScreenshots, LightDarkAndHighContrast) {
    const QPalette before = QApplication::palette();
    const bool contrast = increaseContrast();
    const struct {
        const char* look;
        bool dark;
        bool highContrast;
    } looks[] = {{"light", false, false}, {"dark", true, false}, {"high-contrast", false, true}};
    for (const auto& look : looks) {
        overrideIncreaseContrast(look.highContrast);
        QApplication::setPalette(look.dark ? ZorvikTheme::SystemLook::darkPalette() : before);
        const QString suffix = QString::fromUtf8(look.look);
        // The first row; then a folder whose other side is refused (its footer dimmed).
        picture("palette-overlay-" + suffix, 0);
        picture("palette-overlay-folder-footer-" + suffix, 2);
    }
    QApplication::setPalette(before);
    overrideIncreaseContrast(contrast);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
