#pragma once
// Lower case for the ASCII letters only: host names, schemes and keys compared without regard
// to case, where every other byte (UTF-8 included) stays as it is, whatever the locale.

#include <string>

namespace zorvik::filekitcore {

inline std::string lowercasedASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace zorvik::filekitcore
