#pragma once
// Tagged names: where an entry cannot take its own name because something else stands there,
// it goes next to that place as "<stem> (<label>[ <n>]).<extension>", shortened to fit every
// target file system. Undo names the entries it brings back or sets aside with them, and the
// leftover sweeps the hidden entries they make visible after a crash.

#include <string>
#include <string_view>

namespace zorvik::fileops {

class UndoTaggedNames {
public:
    UndoTaggedNames() = delete;

    static constexpr std::string_view previousLabel = "vorher";
    static constexpr std::string_view asideLabel = "beiseitegelegt";

    // The name with its tag: "(label)" for counter 1, "(label n)" from 2 on, between the stem
    // and the extension (the text after the last dot that is neither the first nor the last
    // character). The stem loses whole characters from its end until the name fits, then the
    // extension does; the tag is never shortened.
    static std::string taggedName(std::string_view name, std::string_view label, int counter);
    // An entry brought back next to the one that now occupies its place.
    static std::string previousName(std::string_view name, int counter) { return taggedName(name, previousLabel, counter); }
    // A changed entry moved out of the way.
    static std::string asideName(std::string_view name, int counter) { return taggedName(name, asideLabel, counter); }

    // At most 255 UTF-16 units, 255 UTF-8 bytes and 255 bytes in canonical decomposition.
    static bool fitsEveryTarget(std::string_view name);
};

}  // namespace zorvik::fileops
