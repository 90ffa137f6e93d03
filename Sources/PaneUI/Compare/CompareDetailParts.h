#pragma once
// The views and the state of a compare detail, for its own code and its tests. Main thread.

#include "Commands/Compare/CompareModel.h"
#include "Commands/Editor/EditorTextFormat.h"
#include "Commands/Keymap/Keymap.h"
#include "PaneUI/Compare/CompareDetailView.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"

#include <QPointer>

namespace zorvik::paneui {

class CompareDecisionBar;
class EditorCompareView;
class QuickLookPairView;

// What a merge needs of the row on display.
struct CompareDetailLoaded {
    commands::CompareRow row;
    filekitcore::FileItem left;
    filekitcore::FileItem right;
    filekitcore::FSPath leftPath;
    filekitcore::FSPath rightPath;
    std::vector<std::uint8_t> leftBytes;
    std::vector<std::uint8_t> rightBytes;
    commands::EditorTextFormat leftFormat;
    commands::EditorTextFormat rightFormat;
};

struct CompareDetailController::Parts {
    std::shared_ptr<commands::CompareDetailFiles> files;
    QPointer<CompareDetailView> view;
    EditorCompareView* compareView = nullptr;
    QuickLookPairView* textPair = nullptr;
    QuickLookPairView* metadataPair = nullptr;
    CompareDecisionBar* quickLookBar = nullptr;
    CompareDecisionBar* metadataBar = nullptr;
    std::uint64_t loads = 0;
    bool isOpen = false;
    std::optional<CompareDetailKind> kind;
    std::optional<CompareDetailLoaded> loaded;
    std::string reason;
    std::function<std::optional<commands::CommandID>(const commands::KeyChord&)> chordCommand;
    std::function<commands::Keymap()> keymap;

    ~Parts() {
        // The window owns the view once it placed it; otherwise it is ours.
        if (view && !view->parent()) delete view.data();
    }

    commands::Keymap currentKeymap() const { return keymap ? keymap() : commands::Keymap::builtInPreset(); }
};

}  // namespace zorvik::paneui
