#pragma once
// What a side-by-side text comparison shows and which decisions it offers, as plain records: the
// titles and detail lines of both sides, the summary, the decision buttons with their roles, the
// default button, an accessibility label and, where the comparison can merge, what it shows once
// merging. Producers (the compare detail, the editor's save conflict) build them; hosts (the text
// compare view, the decision bar) render them and keep the meaning of each role.

#include "Commands/CompareSide.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::paneui {

struct CompareButton {
    // How a host treats the button.
    struct Role {
        // The cases, in order; only `mergeApply` carries a side.
        struct MergeApply {
            commands::CompareSide side = commands::CompareSide::left;
            bool operator==(const MergeApply&) const = default;
        };
        struct Plain {
            bool operator==(const Plain&) const = default;
        };
        // Leaves the comparison without a change; answers Escape and Return.
        struct Cancel {
            bool operator==(const Cancel&) const = default;
        };
        // Overwrites a file or drops edits: enabled once the comparison is computed.
        struct Overwriting {
            bool operator==(const Overwriting&) const = default;
        };
        // Switches into merge mode; enabled once computed with at least one difference.
        struct MergeBegin {
            bool operator==(const MergeBegin&) const = default;
        };

        std::variant<MergeApply, Plain, Cancel, Overwriting, MergeBegin> value = Plain{};

        static Role mergeApply(commands::CompareSide side) { return {MergeApply{side}}; }
        static Role plain() { return {Plain{}}; }
        static Role cancel() { return {Cancel{}}; }
        static Role overwriting() { return {Overwriting{}}; }
        static Role mergeBegin() { return {MergeBegin{}}; }

        bool isCancel() const { return std::holds_alternative<Cancel>(value); }
        bool operator==(const Role&) const = default;
    };

    std::string id;          // reported when chosen; unique within one list
    std::string title;
    std::string identifier;  // accessibility identifier
    std::string tip;
    Role role;
    bool isEnabled = true;

    bool operator==(const CompareButton&) const = default;
};

struct CompareMergeSetup {
    commands::CompareSide defaultSide = commands::CompareSide::left;  // until the user picks a side
    std::string summary;
    std::vector<CompareButton> buttons;
    std::string defaultButton;
};

struct CompareViewConfig {
    std::string leftTitle;
    std::string rightTitle;
    std::string leftDetail;
    std::string rightDetail;
    std::string summary;
    std::vector<CompareButton> buttons;
    std::string defaultButton;  // the id of the default button among `buttons`
    std::optional<std::string> accessibilityLabel;
    std::optional<CompareMergeSetup> merge;

    // The button whose id is `id`, if the list has one.
    const CompareButton* button(const std::string& id) const {
        for (const CompareButton& each : buttons) {
            if (each.id == id) return &each;
        }
        return nullptr;
    }
    // The first cancel button, which Escape and Return choose.
    const CompareButton* firstCancel() const {
        for (const CompareButton& each : buttons) {
            if (each.role.isCancel()) return &each;
        }
        return nullptr;
    }
    // Merge mode: summary, buttons and default button take the merge's values.
    void enterMerge() {
        if (!merge) return;
        summary = merge->summary;
        buttons = merge->buttons;
        defaultButton = merge->defaultButton;
    }
};

}  // namespace zorvik::paneui
