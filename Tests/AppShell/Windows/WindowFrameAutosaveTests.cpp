// A window's frame remembered under a name.

#include "AppShell/Windows/WindowFrameAutosave.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

namespace Autosave = WindowFrameAutosave;

TEST(WindowFrameAutosave, DecodesOnlyFourNumbersWithASize) {
    const std::vector<std::pair<std::string, std::optional<QRect>>> cases = {
        {"10 20 800 600", QRect(10, 20, 800, 600)},
        {"-5 -7 300 200", QRect(-5, -7, 300, 200)},
        {"10 20 800", std::nullopt},
        {"10 20 800 600 1", std::nullopt},
        {"10 20 0 600", std::nullopt},
        {"10  20 800 600", std::nullopt},
        {"a b c d", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, frame] : cases) EXPECT_EQ(Autosave::decode(text), frame) << text;
    EXPECT_EQ(Autosave::decode(Autosave::encode(QRect(3, 4, 5, 6))), QRect(3, 4, 5, 6));
}

TEST(WindowFrameAutosave, ASavedFrameOnAScreenReplacesTheFirstOne) {
    auto defaults = platform::UserDefaults::inMemory();
    QWidget window;
    window.resize(400, 300);
    EXPECT_FALSE(Autosave::restore(window, defaults, "Main")) << "nothing saved yet";

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect saved(screen.x() + 10, screen.y() + 20, 500, 350);
    ASSERT_TRUE(defaults.set(Autosave::key("Main"), Autosave::encode(saved)));
    EXPECT_TRUE(Autosave::restore(window, defaults, "Main"));
    EXPECT_EQ(window.geometry(), saved);

    // A frame left on a screen that is gone, or one that does not parse, keeps the first frame.
    QWidget other;
    other.resize(400, 300);
    ASSERT_TRUE(defaults.set(Autosave::key("Other"), Autosave::encode(QRect(screen.right() + 5000, 0, 300, 200))));
    EXPECT_FALSE(Autosave::restore(other, defaults, "Other"));
    ASSERT_TRUE(defaults.set(Autosave::key("Other"), "kaputt"));
    EXPECT_FALSE(Autosave::restore(other, defaults, "Other"));
    EXPECT_EQ(other.size(), QSize(400, 300));
}

TEST(WindowFrameAutosave, AResizedWindowIsSavedWhenItGoes) {
    auto defaults = platform::UserDefaults::inMemory();
    QWidget window;
    Autosave::install(window, defaults, "Main");
    window.show();
    window.resize(700, 500);
    QApplication::processEvents();  // the window system reports the new size
    EXPECT_EQ(defaults.string(Autosave::key("Main")), std::nullopt) << "saving waits until the window settles";
    window.hide();
    const auto saved = defaults.string(Autosave::key("Main"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(Autosave::decode(*saved)->size(), QSize(700, 500));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
