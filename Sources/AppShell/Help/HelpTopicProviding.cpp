#include "AppShell/Help/HelpTopicProviding.h"

#include <QObject>
#include <QVariant>

namespace zorvik::appshell {

namespace {
constexpr const char* property = "zorvikHelpTopic";
}

void setHelpTopic(QObject& window, HelpTopic topic) {
    window.setProperty(property, static_cast<int>(topic));
}

std::optional<HelpTopic> helpTopic(const QObject& window) {
    if (const auto* provider = dynamic_cast<const HelpTopicProviding*>(&window)) return provider->helpTopic();
    const QVariant value = window.property(property);
    bool ok = false;
    const int raw = value.toInt(&ok);
    if (!value.isValid() || !ok || raw < 0 || raw >= static_cast<int>(allHelpTopics.size())) return std::nullopt;
    return static_cast<HelpTopic>(raw);
}

std::optional<std::string> helpAnchor(const QObject& window) {
    if (const auto* provider = dynamic_cast<const HelpTopicProviding*>(&window)) return provider->helpAnchor();
    return std::nullopt;
}

HelpTopic sheetHelpTopic(const QObject& sheet) { return helpTopic(sheet).value_or(HelpTopic::fileOperations); }

}  // namespace zorvik::appshell
