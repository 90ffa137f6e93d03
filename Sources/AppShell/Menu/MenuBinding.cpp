#include "AppShell/Menu/MenuBinding.h"

#include <QAction>

namespace zorvik::appshell {

MenuBinding::MenuBinding(commands::CommandID id_, std::string baseTitle_, QAction* item)
    : QObject(item), id(std::move(id_)), baseTitle(std::move(baseTitle_)) {}

MenuBinding* bindingOf(const QAction* item) {
    if (item == nullptr) return nullptr;
    return item->findChild<MenuBinding*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace zorvik::appshell
