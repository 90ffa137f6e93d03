#pragma once
// The status text that explains why the command behind a key chord did not run.

#include <string>
#include <string_view>

namespace zorvik::commands {

struct CommandID;

class ChordBlockReason {
public:
    // What the explanation reads of the command context (built without explicit target).
    struct Facts {
        bool selectionEmpty = false;           // the effective selection has no item
        bool quickViewOnActiveSide = false;    // the active side shows the preview or the editor
        bool editorOnActiveSide = false;       // the active side shows the editor
        bool sourceListingFailed = false;
        bool sourceIsVirtual = false;          // a result list or a compare side
        bool singleTargetIsDirectory = false;  // the item to edit is a folder
        bool targetIsVirtual = false;
        bool targetListingFailed = false;
        bool supportsTrash = true;             // the context's capabilities
        bool undoAvailable = false;
    };

    // `title` is the command's title as text (the raw identifier when it has no command);
    // `marksStillArriving` is true while the active pane still expects marked entries.
    static std::string text(const CommandID& id, std::string_view title, const Facts& facts,
                            bool marksStillArriving);
};

}  // namespace zorvik::commands
