#pragma once
// The log of the terminal drawer's coupling with the panes.

namespace zorvik::platform {
class Log;
}

namespace zorvik::paneui {

const platform::Log& terminalLog();

}  // namespace zorvik::paneui
