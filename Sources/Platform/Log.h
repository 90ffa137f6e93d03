#pragma once
// Structured logging with a subsystem and a category.
//
//   static const platform::Log log("quintaris.zorvik.localfs", "listing");
//   log.info("Ordner {} gelesen: {} Einträge", platform::Private(path), platform::Public(count));
//
// Private arguments print as "<private>" unless ZORVIK_LOG_PRIVATE=1.
// Unmarked arguments count as public.
// Lines below the minimum level (info, unless ZORVIK_LOG_LEVEL or a setting names another) are
// not even formatted.

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zorvik::platform {

enum class LogLevel { debug, info, notice, error, fault };

template <class T>
struct PublicArg { const T& value; };
template <class T>
struct PrivateArg { const T& value; };

template <class T> PublicArg<T> Public(const T& v) { return {v}; }
template <class T> PrivateArg<T> Private(const T& v) { return {v}; }

// Whether private arguments are shown (ZORVIK_LOG_PRIVATE=1, read once), unless a test overrides it.
bool logShowsPrivate();
// Tests force the setting (true or false) or go back to the environment's (none).
void setLogShowsPrivateForTesting(std::optional<bool> show);

// The level of a name: "debug", "info", "notice", "error", "fault"; none for anything else.
std::optional<LogLevel> logLevelNamed(std::string_view name);
// The lowest level written: the one set below, else ZORVIK_LOG_LEVEL (read once), else info.
LogLevel minimumLogLevel();
// Sets the minimum level (from a setting, or a test), or goes back to the environment's (none).
void setMinimumLogLevel(std::optional<LogLevel> level);
inline bool logWrites(LogLevel level) { return level >= minimumLogLevel(); }

struct LogLine {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;
};

class Log {
public:
    Log(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    template <class... A> void debug(fmt::format_string<A...> f, A&&... a) const { write(LogLevel::debug, f, std::forward<A>(a)...); }
    template <class... A> void info(fmt::format_string<A...> f, A&&... a) const { write(LogLevel::info, f, std::forward<A>(a)...); }
    template <class... A> void notice(fmt::format_string<A...> f, A&&... a) const { write(LogLevel::notice, f, std::forward<A>(a)...); }
    template <class... A> void error(fmt::format_string<A...> f, A&&... a) const { write(LogLevel::error, f, std::forward<A>(a)...); }
    template <class... A> void fault(fmt::format_string<A...> f, A&&... a) const { write(LogLevel::fault, f, std::forward<A>(a)...); }

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Sends the line to the journal (or standard error) and the captures; no threshold here.
    void emit(LogLevel level, std::string message) const;

private:
    template <class... A> void write(LogLevel level, fmt::format_string<A...> f, A&&... a) const {
        if (logWrites(level)) emit(level, fmt::format(f, std::forward<A>(a)...));
    }

    std::string subsystem_;
    std::string category_;
};

// Tests capture log lines: while a capture lives, every line also goes to it.
class LogCapture {
public:
    explicit LogCapture(std::function<void(const LogLine&)> sink);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    int id_;
};

}  // namespace zorvik::platform

// Format specifications apply to the wrapped value ("{:>8}", "{:x}"); a hidden private value prints as "<private>".
template <class T>
struct fmt::formatter<zorvik::platform::PublicArg<T>> : fmt::formatter<T> {
    auto format(const zorvik::platform::PublicArg<T>& a, fmt::format_context& ctx) const {
        return fmt::formatter<T>::format(a.value, ctx);
    }
};

template <class T>
struct fmt::formatter<zorvik::platform::PrivateArg<T>> : fmt::formatter<T> {
    auto format(const zorvik::platform::PrivateArg<T>& a, fmt::format_context& ctx) const {
        if (zorvik::platform::logShowsPrivate()) return fmt::formatter<T>::format(a.value, ctx);
        return fmt::format_to(ctx.out(), "<private>");
    }
};
