#include "AppShell/UITestHost/UITestStallProbe.h"

#include "AppShell/UITestHost/UITestHome.h"
#include "AppShell/UITestHost/UITestHost.h"
#include "Platform/Log.h"

#include <QAbstractEventDispatcher>
#include <QObject>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace zorvik::appshell {

UITestStallProbe::UITestStallProbe(std::filesystem::path file, Publish publish, Clock clock)
    : file_(std::move(file)), publish_(std::move(publish)), clock_(std::move(clock)) {
    publishIfChanged();
}

UITestStallProbe::~UITestStallProbe() {
    QObject::disconnect(awake_);
    QObject::disconnect(aboutToBlock_);
}

std::filesystem::path UITestStallProbe::fileIn(const UITestHome& home) { return home.homeURL() / "stall-meter.txt"; }

std::uint64_t UITestStallProbe::monotonicNanos() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void UITestStallProbe::highlightRunningChanged(bool running) {
    meter_.coloringChanged(running);
    publishIfChanged();
}

void UITestStallProbe::blockApplied() { meter_.blockApplied(clock_()); }

void UITestStallProbe::textWillShow() {
    meter_.textWillShow(clock_());
    publishIfChanged();
}

void UITestStallProbe::textDidShow() {
    meter_.textDidShow(clock_());
    publishIfChanged();
}

void UITestStallProbe::passBegan() {
    if (!passStart_) passStart_ = clock_();
}

void UITestStallProbe::passEnded() {
    if (!passStart_) return;
    const std::uint64_t start = *passStart_;
    passStart_.reset();
    meter_.passEnded(start, clock_());
    publishIfChanged();
}

void UITestStallProbe::watchEventLoop() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || awake_) return;
    awake_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { passBegan(); });
    aboutToBlock_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { passEnded(); });
}

void UITestStallProbe::publishIfChanged() {
    std::string field = meter_.accessibilityField();
    if (field == published_) return;
    published_ = std::move(field);
    writeFile(published_);
    if (publish_) publish_(published_);
}

void UITestStallProbe::writeFile(const std::string& field) const {
    if (file_.empty()) return;
    const std::filesystem::path temporary = file_.string() + ".tmp";
    const auto note = [&](int code) {
        UITestHost::log().error("Zorvik UITest: Stall-Messung nicht geschrieben: {} errno {}",
                                platform::Public(file_.string()), platform::Public(code));
    };
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return note(errno);
    const std::string line = field + "\n";
    const auto written = ::write(fd, line.data(), line.size());
    const int writeError = written < 0 ? errno : 0;
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size())) {
        ::unlink(temporary.c_str());
        return note(writeError);
    }
    if (std::rename(temporary.c_str(), file_.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        note(code);
    }
}

}  // namespace zorvik::appshell
