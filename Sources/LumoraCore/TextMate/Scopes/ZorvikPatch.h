#pragma once
// The engine's hard limits against hostile or broken grammars, the error a tripped limit raises,
// and two hooks a caller binds around one call on its thread: a replacement clock and a counter of
// capture substitutions. The application binds neither; the engine then reads the monotonic
// clock and counts nothing.

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zorvik::lumoracore {

namespace ZorvikPatchLimits {
// Nesting of include-only rules below the rule gathering its patterns (that one is at depth 0).
inline constexpr int maxIncludeDepth = 64;
// Depth of the rule state stack; its root element has depth 1.
inline constexpr int maxRuleStackDepth = 1000;
// Scope names on one scope path.
inline constexpr int maxScopeChainLength = 4000;
// UTF-8 bytes of an end or while pattern after its back-references were replaced.
inline constexpr int maxPatternBytes = 65536;
// UTF-16 units of a scope name after its capture references were replaced (the rest is dropped).
inline constexpr int maxExpandedScopeNameUTF16 = 1024;
}  // namespace ZorvikPatchLimits

struct ZorvikPatchError final : filekitcore::ErrorOf<ZorvikPatchError> {
    enum class Kind {
        includeTooDeep,          // value: the include depth reached
        ruleStackTooDeep,        // value: the rule stack depth or scope count reached
        expandedPatternTooLong,  // value: the UTF-8 byte count reached
        includeCycle,            // no value
    };

    Kind kind = Kind::includeCycle;
    std::int64_t value = 0;

    static ZorvikPatchError includeTooDeep(std::int64_t depth) { return {Kind::includeTooDeep, depth}; }
    static ZorvikPatchError ruleStackTooDeep(std::int64_t depth) { return {Kind::ruleStackTooDeep, depth}; }
    static ZorvikPatchError expandedPatternTooLong(std::int64_t bytes) { return {Kind::expandedPatternTooLong, bytes}; }
    static ZorvikPatchError includeCycle() { return {Kind::includeCycle, 0}; }

    ZorvikPatchError() = default;
    ZorvikPatchError(Kind k, std::int64_t v) : kind(k), value(v) {}

    std::string describe() const override;
    bool operator==(const ZorvikPatchError& other) const { return kind == other.kind && value == other.value; }
};

// A clock that replaces the monotonic clock while it is bound; callable from any thread.
class ZorvikClockOverride {
public:
    explicit ZorvikClockOverride(std::function<std::uint64_t()> now) : now_(std::move(now)) {}
    std::uint64_t now() const { return now_(); }

private:
    std::function<std::uint64_t()> now_;
};

namespace ZorvikPatchClock {
// The override bound on this thread, or null.
const ZorvikClockOverride* override();
// Nanoseconds: the bound override's reading, else the system's monotonic uptime.
std::uint64_t uptimeNanoseconds();

// Binds an override on this thread for the scope's life (a null one unbinds); the binding that was
// in force before comes back when the scope ends.
class Binding {
public:
    explicit Binding(std::shared_ptr<const ZorvikClockOverride> clock);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

private:
    std::shared_ptr<const ZorvikClockOverride> clock_;
    const ZorvikClockOverride* previous_;
};
}  // namespace ZorvikPatchClock

// Counts of capture substitutions; shared safely between threads.
class ZorvikReplacementCounter {
public:
    struct Counts {
        std::int64_t captureStrings = 0;  // captured texts cut out of the line
        std::int64_t captureUnits = 0;    // their UTF-16 lengths, summed
        std::int64_t references = 0;      // capture references replaced in scope names
        bool operator==(const Counts&) const = default;
    };

    Counts state() const;
    // Adds each field of the delta.
    void add(const Counts& delta);

private:
    mutable std::mutex mutex_;
    Counts state_;
};

namespace ZorvikPatchProbe {
// The counter bound on this thread, or null.
ZorvikReplacementCounter* counter();

class Binding {
public:
    explicit Binding(std::shared_ptr<ZorvikReplacementCounter> counter);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

private:
    std::shared_ptr<ZorvikReplacementCounter> counter_;
    ZorvikReplacementCounter* previous_;
};
}  // namespace ZorvikPatchProbe

}  // namespace zorvik::lumoracore
