#include "AppShell/UITestHost/UITestOpenLog.h"

#include "AppShell/UITestHost/UITestHome.h"
#include "AppShell/UITestHost/UITestHost.h"
#include "Platform/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zorvik::appshell {

std::optional<UITestOpenLog::Kind> UITestOpenLog::kindNamed(std::string_view text) {
    if (text == "open") return Kind::open;
    if (text == "edit") return Kind::edit;
    return std::nullopt;
}

UITestOpenLog::UITestOpenLog(const UITestHome& home) : fileURL(home.openLogURL()) {}

void UITestOpenLog::record(Kind kind, const filekitcore::FSPath& path) const {
    std::string line(text(kind));
    line += ' ';
    for (const auto& component : path.components()) line += "/" + component;
    if (path.components().empty()) line += '/';
    line += '\n';
    const auto note = [&](int code) {
        UITestHost::log().error("Zorvik UITest: Oeffnen-Protokoll nicht geschrieben: {} errno {}",
                                platform::Public(fileURL.string()), platform::Public(code));
    };
    const int fd = ::open(fileURL.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return note(errno);
    const auto written = ::write(fd, line.data(), line.size());
    if (written != static_cast<ssize_t>(line.size())) note(written < 0 ? errno : 0);
    ::close(fd);
}

}  // namespace zorvik::appshell
