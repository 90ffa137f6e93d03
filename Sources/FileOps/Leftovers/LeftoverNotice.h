#pragma once
// The notice that tells the user what a leftover sweep did to entries they can see.

#include "FileOps/Leftovers/SweepReport.h"

#include <optional>
#include <string>

namespace zorvik::fileops {

class LeftoverNotice {
public:
    LeftoverNotice() = delete;

    struct Text {
        std::string title;
        std::string message;  // paragraphs and path lists separated by line feeds
        bool operator==(const Text&) const = default;
    };

    // One section per non-empty path list (made visible, names restored, renames interrupted,
    // folder gone), each with its heading and every path, one per line, then one line for the
    // backups put in the Trash; an empty line between sections. None when the report has no
    // paths and put nothing in the Trash, whatever its other counts.
    static std::optional<Text> text(const SweepReport& report);
};

}  // namespace zorvik::fileops
