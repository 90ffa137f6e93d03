#pragma once
// The decision on an archive entry's path bytes: a list of safe components, or a refusal with
// its reason. Pure; called once for every entry name and every hard-link target.

#include "ArchiveFS/Library/ArchiveFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::archivefs {

enum class UnsafeNameReason : std::uint8_t {
    empty,             // no bytes at all
    absolute,          // "/x", "\\server", "C:/x", and "\x" from a Windows host
    parentComponent,   // a ".." component
    nul,               // U+0000 anywhere
    componentTooLong,  // a component over 255 UTF-8 bytes
    pathTooLong,       // the joined path over 1023 UTF-8 bytes
    undecodable,       // a 7z name that is not UTF-16 little-endian
};

const char* unsafeNameReasonText(UnsafeNameReason reason);

class ArchiveName {
public:
    static constexpr std::size_t maxComponentBytes = 255;
    static constexpr std::size_t maxPathBytes = 1023;

    struct Safe {
        std::vector<std::string> components;  // empty: the archive's root
        bool operator==(const Safe&) const = default;
    };
    struct Unsafe {
        UnsafeNameReason reason;
        std::string raw;  // the entry's path bytes as handed in (never the Unicode path field)
        bool operator==(const Unsafe&) const = default;
    };

    // A zip name is read as UTF-8 when it is valid UTF-8 and as code page 437 otherwise;
    // `utf8Flag` is accepted and takes no part. Tar and raw names keep their bytes as they are,
    // valid UTF-8 or not: only their display replaces bad bytes. `windowsHost` matters only for zip.
    static ArchiveName decode(std::string_view raw, bool utf8Flag, const std::optional<std::string>& unicodePathField,
                              bool windowsHost, ArchiveFormat format);

    static ArchiveName safe(std::vector<std::string> components) { return ArchiveName(Safe{std::move(components)}); }
    static ArchiveName unsafe(UnsafeNameReason reason, std::string raw) {
        return ArchiveName(Unsafe{reason, std::move(raw)});
    }

    bool isSafe() const { return std::holds_alternative<Safe>(value_); }
    const Safe* asSafe() const { return std::get_if<Safe>(&value_); }
    Safe* asSafe() { return std::get_if<Safe>(&value_); }
    const Unsafe* asUnsafe() const { return std::get_if<Unsafe>(&value_); }

    // Bytes read as code page 437 (0x00-0x7F as themselves), in UTF-8.
    static std::string cp437(std::string_view bytes);
    static bool isAbsolute(std::string_view text, bool windowsRules);

    bool operator==(const ArchiveName&) const = default;

private:
    explicit ArchiveName(std::variant<Safe, Unsafe> v) : value_(std::move(v)) {}
    std::variant<Safe, Unsafe> value_;
};

}  // namespace zorvik::archivefs
