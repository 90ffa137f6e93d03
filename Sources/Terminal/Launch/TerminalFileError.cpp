#include "Terminal/Launch/TerminalFileError.h"

#include <fmt/format.h>

#include <cstring>

namespace zorvik::terminal {

std::string TerminalFileError::describe() const {
    return fmt::format("terminal session file error {} ({})", code, std::strerror(code));
}

}  // namespace zorvik::terminal
