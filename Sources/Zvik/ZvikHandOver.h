#pragma once
// The body of zvik: parse, check locally what can be checked, find the application, hand the
// paths or one list URL over, and turn every outcome into a message and an exit status.

#include "Zvik/ZvikCore.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::zvik {

struct ZvikEnvironment;

// Shared by the two threads of one hand-over: exactly one claim() answers true.
class OnceGate {
public:
    bool claim();

private:
    std::mutex mutex_;
    bool claimed_ = false;
};

struct ZvikHandOver {
    static constexpr std::chrono::seconds deadline{20};

    static constexpr int statusHandedOver = 0;
    static constexpr int statusFailed = 1;
    static constexpr int statusUsage = 64;

    struct Outcome {
        enum class Kind { failed, delivered, timedOut };
        Kind kind = Kind::failed;
        std::string reason;  // for failed
        bool operator==(const Outcome&) const = default;
        static Outcome failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
        static Outcome delivered() { return {Kind::delivered, {}}; }
        static Outcome timedOut() { return {Kind::timedOut, {}}; }
    };

    // The whole argument vector, argv[0] first; the exit status.
    static int run(std::span<const std::string> arguments, const ZvikEnvironment& environment);
    static std::optional<ZvikApp> locateApp(const ZvikEnvironment& environment);
    static int handOverList(ZvikCore::ListOptions options, const ZvikEnvironment& environment, std::string_view name,
                            bool german);
    // One open request under the deadline. The open call runs on a thread of its own, which is left
    // waiting when the deadline passes first; `application` is asked only when nobody listens.
    static Outcome deliver(std::vector<std::string> urls, std::function<std::string()> application,
                           const ZvikEnvironment& environment);
};

}  // namespace zorvik::zvik
