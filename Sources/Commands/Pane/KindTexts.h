#pragma once
// The fixed kind texts.

#include <string_view>

namespace zorvik::commands::kindtext {

inline constexpr std::string_view symlink = "Symbolischer Link";
inline constexpr std::string_view unknown = "Unbekannt";
inline constexpr std::string_view package = "Paket";
inline constexpr std::string_view folder = "Ordner";
inline constexpr std::string_view executable = "Ausführbare Datei";
inline constexpr std::string_view file = "Datei";

}  // namespace zorvik::commands::kindtext
