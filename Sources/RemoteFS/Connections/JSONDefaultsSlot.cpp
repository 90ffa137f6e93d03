#include "RemoteFS/Connections/JSONDefaultsSlot.h"

#include "RemoteFS/Connections/StoredJSONSupport.h"

#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

namespace zorvik::remotefs {

std::optional<JSONBytes> JSONDefaultsSlotBase::stored() const { return stored_json::storedData(*defaults_, key_); }

void JSONDefaultsSlotBase::keepAside(const JSONBytes& bytes, bool beforeSave) const {
    if (beforeSave)
        stored_json::log().error("{} unreadable before save, kept aside", label_);
    else
        stored_json::log().error("{} unreadable, kept aside", label_);
    UnreadableCopy::keep(bytes, *defaults_, key_);
}

void JSONDefaultsSlotBase::write(std::optional<JSONBytes> bytes) const {
    if (!bytes) {
        stored_json::log().error("{} not encodable", label_);
        return;
    }
    (void)defaults_->set(key_, std::move(*bytes));
}

}  // namespace zorvik::remotefs
