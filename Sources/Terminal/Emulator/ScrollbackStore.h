#pragma once
// The lines that left the top of the main screen: each as UTF-8 text with its attribute runs,
// trailing blanks dropped, at most `capacity` lines; the oldest go first and are counted.

#include "Terminal/Emulator/TerminalCell.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace zorvik::terminal {

class ScrollbackStore {
public:
    // Consecutive cells with the same colours and attributes. A plain run holds `cells` cells of
    // one code point each, all `width` columns wide; a cluster run holds one cell made of every
    // code point of its text (a character with combining marks).
    struct Run {
        TerminalColor fg;
        TerminalColor bg;
        std::uint16_t attrs = 0;
        std::uint8_t width = 1;
        bool cluster = false;
        std::uint32_t cells = 0;
        std::uint32_t bytes = 0;
        bool operator==(const Run&) const = default;
    };
    struct LineView {
        std::string_view text;
        std::span<const Run> runs;
    };

    explicit ScrollbackStore(std::size_t capacity);
    ~ScrollbackStore();
    ScrollbackStore(ScrollbackStore&&) noexcept;
    ScrollbackStore& operator=(ScrollbackStore&&) noexcept;

    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return count_; }
    // Lines dropped past the capacity since the store was made (clearing does not count).
    std::uint64_t droppedLines() const { return dropped_; }

    void push(std::string_view text, std::span<const Run> runs);
    // 0 is the oldest line kept.
    LineView line(std::size_t index) const;
    // Takes the newest line back out (a screen that grows); false when there is none.
    bool popNewest(std::string& text, std::vector<Run>& runs);
    void clear();
    // Bytes held by the lines, their bookkeeping included.
    std::size_t memoryBytes() const;

private:
    struct Line {
        std::unique_ptr<std::uint8_t[]> blob;  // the runs, then the text
        std::uint32_t textBytes = 0;
        std::uint32_t runCount = 0;
        std::uint32_t blobCapacity = 0;
    };
    std::size_t slot(std::size_t index) const { return (head_ + index) % lines_.size(); }

    std::size_t capacity_;
    std::vector<Line> lines_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint64_t dropped_ = 0;
    std::size_t blobBytes_ = 0;  // the lines' blocks as allocated
};

}  // namespace zorvik::terminal
