#include "Platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace zorvik::platform {

namespace {
std::mutex gCaptureMutex;
std::map<int, std::function<void(const LogLine&)>>& captures() {
    static std::map<int, std::function<void(const LogLine&)>> m;
    return m;
}
int gNextCapture = 1;

const char* levelName(LogLevel l) {
    switch (l) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "info";
}
}  // namespace

bool logShowsPrivate() {
    static const bool show = [] {
        const char* v = std::getenv("ZORVIK_LOG_PRIVATE");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return show;
}

void Log::emit(LogLevel level, std::string message) const {
    LogLine line{level, subsystem_, category_, std::move(message)};
    {
        std::lock_guard lock(gCaptureMutex);
        for (auto& [id, sink] : captures()) sink(line);
    }
    std::fprintf(stderr, "[%s:%s] %s: %s\n", line.subsystem.c_str(), line.category.c_str(), levelName(level),
                 line.message.c_str());
}

LogCapture::LogCapture(std::function<void(const LogLine&)> sink) {
    std::lock_guard lock(gCaptureMutex);
    id_ = gNextCapture++;
    captures().emplace(id_, std::move(sink));
}

LogCapture::~LogCapture() {
    std::lock_guard lock(gCaptureMutex);
    captures().erase(id_);
}

}  // namespace zorvik::platform
