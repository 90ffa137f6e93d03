#include "FileKitCore/Text/LineDiff.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore::LineDiff {

namespace {

constexpr std::size_t checkInterval = 8192;

// Canonical equivalence of lines: NFC forms of valid UTF-8 are compared; anything else
// (ill-formed bytes, or no normaliser) compares by bytes.
class CanonicalForm {
public:
    CanonicalForm() {
        UErrorCode status = U_ZERO_ERROR;
        nfc_ = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) nfc_ = nullptr;
    }

    // The line's NFC form when it differs from the line's own bytes.
    std::optional<std::string> normalizedIfChanged(std::string_view line) const {
        if (nfc_ == nullptr || isAscii(line) || !isValidUTF8(line)) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        const icu::StringPiece piece(line.data(), static_cast<std::int32_t>(line.size()));
        if (nfc_->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::nullopt;
        std::string out;
        icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(line.size()));
        status = U_ZERO_ERROR;
        nfc_->normalizeUTF8(0, piece, sink, nullptr, status);
        if (U_FAILURE(status) || out == line) return std::nullopt;
        return out;
    }

    bool equal(std::string_view a, std::string_view b) const {
        if (a == b) return true;
        if (nfc_ == nullptr || (isAscii(a) && isAscii(b))) return false;
        const auto na = normalizedIfChanged(a);
        const auto nb = normalizedIfChanged(b);
        if (!na && !nb) return false;
        return (na ? std::string_view(*na) : a) == (nb ? std::string_view(*nb) : b);
    }

private:
    static bool isAscii(std::string_view s) {
        std::size_t i = 0;
        std::uint64_t high = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            high |= word;
        }
        for (; i < s.size(); ++i) high |= static_cast<unsigned char>(s[i]);
        return (high & 0x8080808080808080ULL) == 0;
    }
    static bool isValidUTF8(std::string_view s) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
        const auto length = static_cast<std::int32_t>(s.size());
        std::int32_t i = 0;
        while (i < length) {
            UChar32 c;
            U8_NEXT(p, i, length, c);
            if (c < 0) return false;
        }
        return true;
    }

    const icu::Normalizer2* nfc_ = nullptr;
};

// Distinct line texts numbered in the order they are first met. Open addressing over slots of
// eight bytes (the id and a part of the hash), sized once for every line there is to number, so
// that a million distinct lines cost neither a node allocation each nor a rehash.
class LineNumbering {
public:
    explicit LineNumbering(std::size_t lines) {
        std::size_t capacity = 16;
        while (capacity < lines * 2) capacity <<= 1;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        keys_.reserve(std::min<std::size_t>(lines, 1u << 20));
    }

    int idOf(std::string_view key) {
        const std::size_t hash = std::hash<std::string_view>{}(key);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.id == empty) {
                slot = {static_cast<std::uint32_t>(keys_.size()), tag};
                keys_.push_back(key);
                return static_cast<int>(slot.id);
            }
            if (slot.tag == tag && keys_[slot.id] == key) return static_cast<int>(slot.id);
        }
    }

    std::size_t count() const { return keys_.size(); }

private:
    static constexpr std::uint32_t empty = UINT32_MAX;
    struct Slot {
        std::uint32_t id = empty;
        std::uint32_t tag = 0;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::vector<std::string_view> keys_;
};

struct Span {
    std::ptrdiff_t leftStart, leftEnd, rightStart, rightEnd;
};

class Computation {
public:
    Computation(std::span<const std::string_view> left, std::span<const std::string_view> right, const std::stop_token* stop)
        : left_(left), right_(right), stop_(stop) {}

    // None when cancelled.
    std::optional<std::vector<DiffHunk>> run() {
        if (cancelled()) return std::nullopt;
        const std::size_t L = left_.size(), R = right_.size();

        std::size_t p = 0;
        while (p < L && p < R && canonical_.equal(left_[p], right_[p])) {
            ++p;
            if (p % checkInterval == 0 && cancelled()) return std::nullopt;
        }
        std::size_t s = 0;
        while (s < L - p && s < R - p && canonical_.equal(left_[L - 1 - s], right_[R - 1 - s])) {
            ++s;
            if (s % checkInterval == 0 && cancelled()) return std::nullopt;
        }

        prefix_ = p;
        const std::size_t lm = L - p - s, rm = R - p - s;
        if (lm == 0 && rm == 0) return std::vector<DiffHunk>{};
        if (lm == 0 || rm == 0) return std::vector<DiffHunk>{{{p, L - s}, {p, R - s}}};

        if (!numberLines(lm, rm)) return std::nullopt;

        match_.assign(lm, -1);
        std::vector<Span> stack{{0, static_cast<std::ptrdiff_t>(lm), 0, static_cast<std::ptrdiff_t>(rm)}};
        while (!stack.empty()) {
            if (cancelled()) return std::nullopt;
            const Span span = stack.back();
            stack.pop_back();
            if (!matchSpan(span, stack)) return std::nullopt;
        }
        if (cancelled()) return std::nullopt;
        return buildHunks(lm, rm);
    }

private:
    bool cancelled() const { return stop_ != nullptr && stop_->stop_requested(); }

    // Gives every distinct line text of both middles a small integer id.
    bool numberLines(std::size_t lm, std::size_t rm) {
        LineNumbering ids(lm + rm);
        std::deque<std::string> normalized;  // keys that are not views into the inputs
        std::size_t seen = 0;
        auto idOf = [&](std::string_view line) {
            std::string_view key = line;
            if (auto n = canonical_.normalizedIfChanged(line)) key = normalized.emplace_back(std::move(*n));
            return ids.idOf(key);
        };
        leftIds_.resize(lm);
        rightIds_.resize(rm);
        for (std::size_t i = 0; i < lm; ++i) {
            leftIds_[i] = idOf(left_[prefix_ + i]);
            if (++seen % checkInterval == 0 && cancelled()) return false;
        }
        for (std::size_t i = 0; i < rm; ++i) {
            rightIds_[i] = idOf(right_[prefix_ + i]);
            if (++seen % checkInterval == 0 && cancelled()) return false;
        }
        idCount_ = ids.count();
        return true;
    }

    void pair(std::ptrdiff_t l, std::ptrdiff_t r) { match_[static_cast<std::size_t>(l)] = r; }
    int leftId(std::ptrdiff_t i) const { return leftIds_[static_cast<std::size_t>(i)]; }
    int rightId(std::ptrdiff_t i) const { return rightIds_[static_cast<std::size_t>(i)]; }

    // Pairs the equal lines of one span; pushes the sub-spans still to be matched.
    bool matchSpan(Span sp, std::vector<Span>& stack) {
        while (sp.leftStart < sp.leftEnd && sp.rightStart < sp.rightEnd && leftId(sp.leftStart) == rightId(sp.rightStart))
            pair(sp.leftStart++, sp.rightStart++);
        while (sp.leftStart < sp.leftEnd && sp.rightStart < sp.rightEnd && leftId(sp.leftEnd - 1) == rightId(sp.rightEnd - 1))
            pair(--sp.leftEnd, --sp.rightEnd);
        const std::ptrdiff_t n = sp.leftEnd - sp.leftStart, m = sp.rightEnd - sp.rightStart;
        if (n == 0 || m == 0 || (n == 1 && m == 1)) return true;
        if (static_cast<std::size_t>(n + m) <= searchLimit) {
            shortestEditScript(sp.leftStart, sp.leftEnd, sp.rightStart, sp.rightEnd);
            return true;
        }
        return splitAtUniqueLines(sp, stack);
    }

    // Cuts an over-large span at the longest chain of lines that occur once on each side.
    bool splitAtUniqueLines(const Span& sp, std::vector<Span>& stack) {
        counts_.resize(idCount_);
        for (std::ptrdiff_t i = sp.leftStart; i < sp.leftEnd; ++i) ++counts_[static_cast<std::size_t>(leftId(i))].left;
        for (std::ptrdiff_t j = sp.rightStart; j < sp.rightEnd; ++j) {
            auto& c = counts_[static_cast<std::size_t>(rightId(j))];
            ++c.right;
            c.rightPos = j;
        }
        struct Anchor {
            std::ptrdiff_t left, right;
        };
        std::vector<Anchor> anchors;
        for (std::ptrdiff_t i = sp.leftStart; i < sp.leftEnd; ++i) {
            const auto& c = counts_[static_cast<std::size_t>(leftId(i))];
            if (c.left == 1 && c.right == 1) anchors.push_back({i, c.rightPos});
        }
        for (std::ptrdiff_t i = sp.leftStart; i < sp.leftEnd; ++i) counts_[static_cast<std::size_t>(leftId(i))] = {};
        for (std::ptrdiff_t j = sp.rightStart; j < sp.rightEnd; ++j) counts_[static_cast<std::size_t>(rightId(j))] = {};
        if (anchors.empty()) return true;  // one changed block

        // Longest chain with increasing right positions (patience sorting).
        std::vector<std::size_t> piles;  // index of each pile's top anchor
        std::vector<std::ptrdiff_t> predecessor(anchors.size(), -1);
        for (std::size_t a = 0; a < anchors.size(); ++a) {
            const auto it = std::lower_bound(piles.begin(), piles.end(), anchors[a].right,
                                             [&](std::size_t top, std::ptrdiff_t r) { return anchors[top].right < r; });
            if (it != piles.begin()) predecessor[a] = static_cast<std::ptrdiff_t>(*(it - 1));
            if (it == piles.end()) piles.push_back(a);
            else *it = a;
            if ((a + 1) % checkInterval == 0 && cancelled()) return false;
        }
        std::vector<Anchor> chain;
        for (auto a = static_cast<std::ptrdiff_t>(piles.back()); a >= 0; a = predecessor[static_cast<std::size_t>(a)])
            chain.push_back(anchors[static_cast<std::size_t>(a)]);
        std::reverse(chain.begin(), chain.end());

        std::vector<Span> subSpans;
        std::ptrdiff_t l = sp.leftStart, r = sp.rightStart;
        for (const Anchor& a : chain) {
            pair(a.left, a.right);
            subSpans.push_back({l, a.left, r, a.right});
            l = a.left + 1;
            r = a.right + 1;
        }
        subSpans.push_back({l, sp.leftEnd, r, sp.rightEnd});
        for (auto it = subSpans.rbegin(); it != subSpans.rend(); ++it)
            if (it->leftStart < it->leftEnd && it->rightStart < it->rightEnd) stack.push_back(*it);
        return true;
    }

    // Myers' O(ND) difference algorithm in linear space: pairs the lines of a shortest edit
    // script between left ids [a0, a1) and right ids [b0, b1).
    void shortestEditScript(std::ptrdiff_t a0, std::ptrdiff_t a1, std::ptrdiff_t b0, std::ptrdiff_t b1) {
        while (a0 < a1 && b0 < b1 && leftId(a0) == rightId(b0)) pair(a0++, b0++);
        while (a0 < a1 && b0 < b1 && leftId(a1 - 1) == rightId(b1 - 1)) pair(--a1, --b1);
        if (a0 == a1 || b0 == b1) return;
        const std::ptrdiff_t n = a1 - a0, m = b1 - b0;
        const auto split = middlePoint(a0, n, b0, m);
        // A split at either corner would not shrink the problem; leave the rest unpaired.
        if (!split || (split->first == 0 && split->second == 0) || (split->first == n && split->second == m)) return;
        shortestEditScript(a0, a0 + split->first, b0, b0 + split->second);
        shortestEditScript(a0 + split->first, a1, b0 + split->second, b1);
    }

    // A point on a shortest edit path through the middle of the edit graph of left ids
    // [a0, a0 + N) and right ids [b0, b0 + M), found from both ends at once.
    std::optional<std::pair<std::ptrdiff_t, std::ptrdiff_t>> middlePoint(std::ptrdiff_t a0, std::ptrdiff_t N,
                                                                         std::ptrdiff_t b0, std::ptrdiff_t M) {
        const std::ptrdiff_t maxD = (N + M + 1) / 2;
        const std::ptrdiff_t offset = maxD;
        const std::ptrdiff_t length = 2 * maxD;
        forward_.assign(static_cast<std::size_t>(length), -1);
        backward_.assign(static_cast<std::size_t>(length), -1);
        auto V1 = [&](std::ptrdiff_t i) -> std::ptrdiff_t& { return forward_[static_cast<std::size_t>(i)]; };
        auto V2 = [&](std::ptrdiff_t i) -> std::ptrdiff_t& { return backward_[static_cast<std::size_t>(i)]; };
        V1(offset + 1) = 0;
        V2(offset + 1) = 0;
        const std::ptrdiff_t delta = N - M;
        const bool front = (delta % 2) != 0;
        std::ptrdiff_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        for (std::ptrdiff_t d = 0; d < maxD; ++d) {
            for (std::ptrdiff_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const std::ptrdiff_t k1o = offset + k1;
                std::ptrdiff_t x1 = (k1 == -d || (k1 != d && V1(k1o - 1) < V1(k1o + 1))) ? V1(k1o + 1) : V1(k1o - 1) + 1;
                std::ptrdiff_t y1 = x1 - k1;
                while (x1 < N && y1 < M && leftId(a0 + x1) == rightId(b0 + y1)) ++x1, ++y1;
                V1(k1o) = x1;
                if (x1 > N) {
                    k1end += 2;
                } else if (y1 > M) {
                    k1start += 2;
                } else if (front) {
                    const std::ptrdiff_t k2o = offset + delta - k1;
                    if (k2o >= 0 && k2o < length && V2(k2o) != -1 && x1 >= N - V2(k2o)) return std::pair{x1, y1};
                }
            }
            for (std::ptrdiff_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const std::ptrdiff_t k2o = offset + k2;
                std::ptrdiff_t x2 = (k2 == -d || (k2 != d && V2(k2o - 1) < V2(k2o + 1))) ? V2(k2o + 1) : V2(k2o - 1) + 1;
                std::ptrdiff_t y2 = x2 - k2;
                while (x2 < N && y2 < M && leftId(a0 + N - x2 - 1) == rightId(b0 + M - y2 - 1)) ++x2, ++y2;
                V2(k2o) = x2;
                if (x2 > N) {
                    k2end += 2;
                } else if (y2 > M) {
                    k2start += 2;
                } else if (!front) {
                    const std::ptrdiff_t k1o = offset + delta - k2;
                    if (k1o >= 0 && k1o < length && V1(k1o) != -1) {
                        const std::ptrdiff_t x1 = V1(k1o);
                        const std::ptrdiff_t y1 = offset + x1 - k1o;
                        if (x1 >= N - x2) return std::pair{x1, y1};
                    }
                }
            }
        }
        return std::nullopt;
    }

    std::vector<DiffHunk> buildHunks(std::size_t lm, std::size_t rm) const {
        std::vector<DiffHunk> out;
        std::size_t a = 0, b = 0;
        auto emit = [&](std::size_t k, std::size_t j) {
            out.push_back({{prefix_ + a, prefix_ + k}, {prefix_ + b, prefix_ + j}});
        };
        for (std::size_t k = 0; k < lm; ++k) {
            if (match_[k] < 0) continue;
            const auto j = static_cast<std::size_t>(match_[k]);
            if (a < k || b < j) emit(k, j);
            a = k + 1;
            b = j + 1;
        }
        if (a < lm || b < rm) emit(lm, rm);
        return out;
    }

    struct Count {
        int left = 0, right = 0;
        std::ptrdiff_t rightPos = 0;
    };

    std::span<const std::string_view> left_, right_;
    const std::stop_token* stop_;
    CanonicalForm canonical_;
    std::size_t prefix_ = 0;
    std::size_t idCount_ = 0;
    std::vector<int> leftIds_, rightIds_;
    std::vector<std::ptrdiff_t> match_;
    std::vector<Count> counts_;
    std::vector<std::ptrdiff_t> forward_, backward_;
};

}  // namespace

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

std::vector<DiffHunk> hunks(std::span<const std::string_view> left, std::span<const std::string_view> right) {
    return Computation(left, right, nullptr).run().value_or(std::vector<DiffHunk>{});
}

std::expected<std::vector<DiffHunk>, CancellationError> cancellableHunks(std::span<const std::string_view> left,
                                                                        std::span<const std::string_view> right,
                                                                        std::stop_token stop) {
    auto result = Computation(left, right, &stop).run();
    if (!result) return std::unexpected(CancellationError{});
    return std::move(*result);
}

}  // namespace zorvik::filekitcore::LineDiff
