#pragma once
// The symbol class of a row: decides the tint of the row's icon.

#include <array>
#include <cstdint>

namespace zorvik::commands {

enum class FileSymbol : std::uint8_t {
    system,
    document,
    plainText,
    richText,
    pdf,
    image,
    movie,
    audio,
    spreadsheet,
    presentation,
    code,
    archive,
    diskImage,
    executable,
    special,
};

inline constexpr std::array<FileSymbol, 15> allFileSymbols{
    FileSymbol::system,      FileSymbol::document,     FileSymbol::plainText, FileSymbol::richText,
    FileSymbol::pdf,         FileSymbol::image,        FileSymbol::movie,     FileSymbol::audio,
    FileSymbol::spreadsheet, FileSymbol::presentation, FileSymbol::code,      FileSymbol::archive,
    FileSymbol::diskImage,   FileSymbol::executable,   FileSymbol::special,
};

}  // namespace zorvik::commands
