#pragma once
// Unit texts of byte counts ("1,5 MB"), decimal multiples of 1000, zero spelled out,
// memoised per count.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace zorvik::commands {

class ByteSizeTexts {
public:
    // The memo starts over once it holds this many counts.
    static constexpr std::size_t memoLimit = 16384;

    // `locale`: an ICU locale name such as "de_DE".
    explicit ByteSizeTexts(const std::string& locale);
    ~ByteSizeTexts();
    ByteSizeTexts(const ByteSizeTexts&) = delete;
    ByteSizeTexts& operator=(const ByteSizeTexts&) = delete;

    std::string text(std::int64_t bytes);
    // The same text without the memo; safe to call from several threads at once.
    std::string format(std::int64_t bytes) const;
    std::size_t memoCount() const { return memo_.size(); }

private:
    struct Style;
    std::unique_ptr<Style> style_;
    std::unordered_map<std::int64_t, std::string> memo_;
};

}  // namespace zorvik::commands
