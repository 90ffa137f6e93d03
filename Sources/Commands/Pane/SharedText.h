#pragma once
// A text that many rows show alike (an entry's kind): held once and shared by every row and
// cached cell that shows it, instead of a copy in each.

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace zorvik::commands {

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text)  // NOLINT: a text converts implicitly
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}  // NOLINT

    const std::string& str() const { return text_ ? *text_ : noText(); }
    operator const std::string&() const { return str(); }  // NOLINT
    bool empty() const { return !text_; }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.text_ == b.text_ || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }

private:
    static const std::string& noText();

    std::shared_ptr<const std::string> text_;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::SharedText> {
    std::size_t operator()(const zorvik::commands::SharedText& text) const noexcept {
        return std::hash<std::string>{}(text.str());
    }
};
