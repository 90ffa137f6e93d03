#pragma once
// A compiled list of patterns over Oniguruma that reports the earliest match at or after a
// position, with its capture groups, in UTF-16 offsets. One search at a time per scanner (a
// lock guards cache, search and conversion); scanners search in parallel with each other.

#include "LumoraCore/TextMate/Scanner/TextMateOnigScanner.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct lumora_onig_scanner;

namespace zorvik::lumoracore {

class OnigScanner final : public TextMateOnigScanner {
public:
    // Compiles the patterns in order; fails on the first one that does not compile (no scanner
    // is left behind) or when the library cannot be initialised.
    static std::expected<std::unique_ptr<OnigScanner>, OnigurumaError> make(const std::vector<std::string>& patterns);

    ~OnigScanner() override;
    OnigScanner(const OnigScanner&) = delete;
    OnigScanner& operator=(const OnigScanner&) = delete;

    using TextMateOnigScanner::findNextMatchSync;
    std::expected<std::optional<OnigMatch>, OnigurumaError> findNextMatchSync(
        std::string_view text, std::int64_t startPosition, OnigFindOptions options) override;
    std::expected<std::optional<OnigMatch>, OnigurumaError> findNextMatchSync(
        const std::shared_ptr<const OnigString>& string, std::int64_t startPosition, OnigFindOptions options) override;
    void dispose() override {}

    std::int64_t maxCaptureCount() const { return maxCaptureCount_; }

    static std::string version();

private:
    OnigScanner() = default;

    lumora_onig_scanner* handle_ = nullptr;
    std::int64_t maxCaptureCount_ = 0;
    std::mutex lock_;
    std::vector<std::int32_t> starts_;
    std::vector<std::int32_t> ends_;
    std::weak_ptr<const OnigString> searchedString_;
};

}  // namespace zorvik::lumoracore
