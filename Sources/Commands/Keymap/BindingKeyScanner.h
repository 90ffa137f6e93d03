#pragma once
// A scanner over the raw bytes of a key map file that collects every member of its
// top-level "bindings" objects, repeated names included. It is independent of the JSON
// library, which keeps only one value per name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {

class BindingKeyScanner {
public:
    struct Member {
        std::string key;
        std::optional<std::string> value;  // absent when the value is not a string
        bool operator==(const Member&) const = default;
    };

    // The members of every top-level "bindings" object, in document order; none when the
    // text is not accepted. A leading UTF-8 byte order mark is skipped; bytes after the
    // top-level object are not looked at.
    static std::optional<std::vector<Member>> scan(std::string_view bytes);

private:
    explicit BindingKeyScanner(std::string_view bytes) : bytes_(bytes) {}

    bool atEnd() const { return pos_ >= bytes_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(bytes_[pos_]); }
    void skipWhitespace();
    bool readTopLevel(std::vector<Member>& out);
    bool readObjectMembers(std::vector<Member>& out);
    std::optional<std::string> readString();
    bool readHex4(unsigned& value);
    bool skipValue();

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

}  // namespace zorvik::commands
