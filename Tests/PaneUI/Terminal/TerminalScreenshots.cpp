// Pictures of a terminal view running a real bash: a coloured prompt with `ls --color` and the
// text attributes (light and dark), a selection, and a program on the alternate screen.

#include "PaneUI/Terminal/TerminalEmulatorSession.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalTesting.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Support/Screenshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace zorvik;
using namespace zorvik::paneui;
using namespace zorvik::paneui::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

struct ShotFolder {
    fs::path path;
    ShotFolder() {
        char name[] = "/tmp/zorvik-terminal-shot-XXXXXX";
        path = ::mkdtemp(name);
        fs::create_directory(path / "Dokumente");
        fs::create_directory(path / "Musik");
        std::ofstream(path / "notiz.txt") << "x";
        std::ofstream(path / "archiv.tar.gz") << "x";
        std::ofstream(path / "build.sh") << "#!/bin/sh\n";
        fs::permissions(path / "build.sh", fs::perms::owner_all);
        fs::create_symlink("notiz.txt", path / "verweis");
    }
    ~ShotFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(TerminalScreenshots, BashPromptSelectionAndAlternateScreen) {
    ShotFolder folder;
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        ManualTime time;
        TerminalEmulatorSession session(time.clock, time.queue);
        session.applyTheme();
        TerminalHostView& view = session.hostView();
        view.resize(760, 330);
        view.show();
        view.setFocus();
        QCoreApplication::processEvents();
        const std::string ps1 = "\\[\\e[1;32m\\]anna@zorvik\\[\\e[0m\\]:\\[\\e[1;34m\\]\\W\\[\\e[0m\\]\\$ ";
        ASSERT_EQ(session.start(shellSpec("/bin/bash", {"--norc", "--noprofile", "-i"}, {{"PS1", ps1}}),
                                filekitcore::FSPath::local(folder.path.string())),
                  TerminalStartOutcome::started);
        // Root's prompt ends in "#".
        auto atPrompt = [&] {
            const auto& e = view.engine();
            const std::string line = e.rowText(e.cursor().row);
            return line.ends_with("$") || line.ends_with("#");
        };
        ASSERT_TRUE(waitFor(atPrompt)) << screenText(view);
        view.send("ls --color=always -F; printf '\\e[1mfett\\e[0m \\e[3mkursiv\\e[0m \\e[4munterstrichen\\e[0m "
                  "\\e[9mdurchgestrichen\\e[0m \\e[7minvers\\e[0m \\e[38;5;208m256\\e[0m \\e[38;2;40;160;220mtruecolor\\e[0m "
                  "\\e[41;97m rot \\e[42;30m gruen \\e[0m\\n'; echo fertig\r");
        ASSERT_TRUE(waitFor([&] { return screenContains(view, "fertig\n") && view.engine().cursor().col > 0; })) << screenText(view);
        ASSERT_TRUE(waitFor(atPrompt));
        view.drainOutput();
        QCoreApplication::processEvents();
        EXPECT_TRUE(saveScreenshot(view, QStringLiteral("Terminal-bash-ls") + look));

        if (!dark) {
            const std::int64_t top = view.firstDisplayedLine();
            view.selectRange({top + 3, 12}, {top + 4, 26});
            EXPECT_FALSE(view.selectedText().empty());
            EXPECT_TRUE(saveScreenshot(view, QStringLiteral("Terminal-selection") + look));
            view.clearSelection();
        }

        view.send("printf '\\e[?1049h\\e[H\\e[44;97m  Hilfe  \\e[0m\\e[3;4H\\e[1mEin Programm auf dem Ersatzbildschirm\\e[0m"
                  "\\e[5;4H\\e[32m●\\e[0m läuft \\e[36m▸\\e[0m q beendet'; read -r _\r");
        ASSERT_TRUE(waitFor([&] { return view.engine().alternateScreenActive() && screenContains(view, "beendet"); }))
            << screenText(view);
        view.drainOutput();
        QCoreApplication::processEvents();
        EXPECT_TRUE(saveScreenshot(view, QStringLiteral("Terminal-alternate-screen") + look));
        view.send("\rprintf '\\e[?1049l'; exit\r");
        session.terminate();
        if (!waitFor([&] { return !session.state().isRunning(); }, 5s)) session.kill();
        waitFor([&] { return !session.state().isRunning(); });
    }
    setDesktopPrefersDark(std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
