#pragma once
// The matcher for names typed by the user: substring search, or an anchored glob with
// "*" and "?" when the pattern contains either; case, diacritics and width are ignored.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {

class NamePattern {
public:
    explicit NamePattern(std::string raw);

    // Case-folded, diacritics removed, full- and half-width forms made ordinary; no locale.
    // The result is in NFC.
    static std::string fold(std::string_view text);
    // Case-folded and diacritics removed, no locale, widths left as they are; in NFC. Substring
    // tests on two such texts find a text without regard to case and diacritics.
    static std::string foldCaseAndDiacritics(std::string_view text);

    const std::string& raw() const { return raw_; }
    const std::string& folded() const { return folded_; }
    // `folded` split into user-perceived characters (extended grapheme clusters).
    const std::vector<std::string>& foldedCharacters() const { return foldedCharacters_; }

    // `raw` is nothing but white space and line breaks.
    bool isEmpty() const { return isEmpty_; }
    // `raw` contains an ASCII "*" or "?".
    bool usesWildcards() const { return usesWildcards_; }
    bool matches(std::string_view name) const;
    // The same answer, always found by comparing user-perceived characters; `matches` compares
    // bytes where the pattern and the name are plain ASCII, where each byte is one character.
    bool matchesByCharacters(std::string_view name) const;

    // Patterns are equal when their raw texts are canonically equivalent.
    bool operator==(const NamePattern& other) const;

private:
    std::string raw_;
    std::string folded_;
    std::vector<std::string> foldedCharacters_;
    bool isEmpty_ = true;
    bool usesWildcards_ = false;
    // `folded_` is plain ASCII without a carriage return (which joins a line feed into one
    // character): names of the same kind are matched byte by byte.
    bool asciiFolded_ = false;
    std::size_t asciiHead_ = 0;  // the bytes of `folded_` before its first "*" (all of them without one)
    std::size_t asciiTail_ = 0;  // and after its last
};

}  // namespace zorvik::filekitcore

template <>
struct std::hash<zorvik::filekitcore::NamePattern> {
    std::size_t operator()(const zorvik::filekitcore::NamePattern& p) const noexcept;
};
