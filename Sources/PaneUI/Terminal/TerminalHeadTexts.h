#pragma once
// Every text of the terminal drawer's head: the status of the local shell and of a server tab
// (dot colour role, status text, tooltip), the capsule titles, the first tab's info text with its
// pane name lines and focus hint, and the tooltips of the head's buttons. Pure functions.

#include "PaneUI/Terminal/TerminalTabState.h"
#include "PaneUI/Themes/ThemeRole.h"
#include "Terminal/Follow/FollowState.h"
#include "Terminal/Launch/PaneNames.h"
#include "Terminal/Remote/RemoteFollowGate.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::paneui {

// What the head shows of one server tab's following.
struct ServerFollowDisplay {
    terminal::RemoteFollowStatus status;
    std::optional<std::string> pathPrefix;
    std::optional<std::string> serverPath;
    bool sessionEnded = false;
    bool unreachable = false;
    bool cdMissed = false;

    bool operator==(const ServerFollowDisplay&) const = default;
};

namespace TerminalHeadTexts {

// The status dot's colour (only `success` and `hidden` occur), the status text and its tooltip.
struct Presentation {
    ThemeRole color = ThemeRole::hidden;
    std::string text;
    std::string tooltip;
    bool operator==(const Presentation&) const = default;
};

Presentation localShell(bool couplingPaused, bool pausedByArchive, terminal::IntegrationState integration,
                        std::optional<LocalFollowState> localFollow);
Presentation server(const ServerFollowDisplay& display);

std::string offerTitle(std::string_view host);
std::string offerTooltip();
std::string openServerTabTitle(std::string_view host);

// "~o", "~l" and "~r" with their folders, one a line.
std::string paneNameLines(const terminal::PaneNames& names);
// Empty for an empty shortcut, else a line feed and the hint.
std::string focusHintLine(std::string_view shortcut);
// The first tab's info: the shell and its start folder, the pane names, the focus hint.
std::string tabInfo(std::string_view tabLabel, std::string_view shellName,
                    const std::optional<filekitcore::FSPath>& directory,
                    const std::optional<terminal::PaneNames>& paneNames, std::string_view focusShortcut);

std::string addLocalTabTooltip(std::string_view hint);
std::string clearTooltip(std::string_view hint);
std::string collapseTooltip(std::string_view hint);

}  // namespace TerminalHeadTexts
}  // namespace zorvik::paneui
