#include "Platform/Log.h"

#include <sys/stat.h>
#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#ifdef ZORVIK_HAVE_JOURNAL
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#endif

namespace zorvik::platform {

namespace {
std::mutex gCaptureMutex;
std::map<int, std::function<void(const LogLine&)>>& captures() {
    static std::map<int, std::function<void(const LogLine&)>> m;
    return m;
}
int gNextCapture = 1;

// -1: follow the environment; 0 or 1: forced by a test.
std::atomic<int> gShowPrivateOverride{-1};
// -1: follow the environment; else the LogLevel set.
std::atomic<int> gMinimumLevelOverride{-1};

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

#ifdef ZORVIK_HAVE_JOURNAL
int syslogPriority(LogLevel l) {
    switch (l) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
    }
    return LOG_INFO;
}

bool journalReachable() {
    static const bool reachable = [] {
        struct stat st {};
        return ::stat("/run/systemd/journal/socket", &st) == 0 && S_ISSOCK(st.st_mode);
    }();
    return reachable;
}

bool sendToJournal(const LogLine& line) {
    if (!journalReachable()) return false;
    return sd_journal_send("MESSAGE=%s", line.message.c_str(),
                           "PRIORITY=%d", syslogPriority(line.level),
                           "SYSLOG_IDENTIFIER=zorvik",
                           "ZORVIK_SUBSYSTEM=%s", line.subsystem.c_str(),
                           "ZORVIK_CATEGORY=%s", line.category.c_str(),
                           nullptr) >= 0;
}
#else
bool sendToJournal(const LogLine&) { return false; }
#endif
}  // namespace

bool logShowsPrivate() {
    const int forced = gShowPrivateOverride.load(std::memory_order_relaxed);
    if (forced >= 0) return forced == 1;
    static const bool show = [] {
        const char* v = std::getenv("ZORVIK_LOG_PRIVATE");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return show;
}

void setLogShowsPrivateForTesting(std::optional<bool> show) {
    gShowPrivateOverride.store(show ? (*show ? 1 : 0) : -1, std::memory_order_relaxed);
}

std::optional<LogLevel> logLevelNamed(std::string_view name) {
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault}) {
        if (name == levelName(level)) return level;
    }
    return std::nullopt;
}

LogLevel minimumLogLevel() {
    const int set = gMinimumLevelOverride.load(std::memory_order_relaxed);
    if (set >= 0) return static_cast<LogLevel>(set);
    static const LogLevel fromEnvironment = [] {
        const char* v = std::getenv("ZORVIK_LOG_LEVEL");
        return v != nullptr ? logLevelNamed(v).value_or(LogLevel::info) : LogLevel::info;
    }();
    return fromEnvironment;
}

void setMinimumLogLevel(std::optional<LogLevel> level) {
    gMinimumLevelOverride.store(level ? static_cast<int>(*level) : -1, std::memory_order_relaxed);
}

void Log::emit(LogLevel level, std::string message) const {
    LogLine line{level, subsystem_, category_, std::move(message)};
    {
        std::lock_guard lock(gCaptureMutex);
        for (auto& [id, sink] : captures()) sink(line);
    }
    if (sendToJournal(line)) return;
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
