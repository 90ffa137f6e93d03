#pragma once
// What a command item of the menu bar stands for: its command, the chord it shows and its title
// without a chord hint. Lives as a child of the item's action, so that `bindingOf` finds it.

#include "Commands/CommandID.h"
#include "Commands/Keymap/KeyChord.h"

#include <QObject>

#include <optional>
#include <string>

class QAction;

namespace zorvik::appshell {

class MenuBinding final : public QObject {
    Q_OBJECT
public:
    MenuBinding(commands::CommandID id, std::string baseTitle, QAction* item);

    commands::CommandID id;
    // The chord the item shows, none without one.
    std::optional<commands::KeyChord> shortcut;
    std::string baseTitle;
};

// The binding of a command item; null for every other item.
MenuBinding* bindingOf(const QAction* item);

}  // namespace zorvik::appshell
