#include "AppShell/Connect/Servers/ServerCommands.h"

namespace zorvik::appshell::ServerCommands {

using namespace commands;

bool canDisconnect(const CommandContext& context) {
    return !context.quickViewOnActiveSide && context.source.location.path.endpoint().isServer();
}

bool canSavePlace(const CommandContext& context, const std::function<bool(const filekitcore::FSPath&)>& test) {
    return !context.quickViewOnActiveSide && !context.source.location.isVirtual() && test &&
           test(context.source.location.path);
}

std::vector<Command> make(Actions actions) {
    const auto shared = std::make_shared<const Actions>(std::move(actions));
    const auto always = [](const CommandContext&) { return true; };
    const auto opening = [shared](paneui::ConnectionWindowFocus focus) {
        return [shared, focus](const CommandContext&, WorkspaceStore&, CommandCompletion done) {
            if (shared->openWindow) shared->openWindow(focus);
            done({});
        };
    };
    std::vector<Command> list;
    list.push_back(Command{CommandID::connectToServer,
                           LocalizedStringResource::commands(LocalizationValue("Mit Server verbinden\u2026")),
                           std::nullopt,
                           KeyChord(Key::character("k"), ModifierSet{Modifier::command}),
                           always,
                           opening(paneui::ConnectionWindowFocus::list)});
    list.push_back(Command{CommandID::quickConnect,
                           LocalizedStringResource::commands(LocalizationValue("Schnellverbinden\u2026")),
                           std::nullopt,
                           KeyChord(Key::character("n"), ModifierSet{Modifier::control}),
                           always,
                           opening(paneui::ConnectionWindowFocus::address)});
    list.push_back(Command{
        CommandID::disconnectFromServer,
        LocalizedStringResource::commands(LocalizationValue("Vom Server trennen")),
        std::nullopt,
        KeyChord(Key::character("f"), ModifierSet{Modifier::control, Modifier::shift}),
        [](const CommandContext& context) { return canDisconnect(context); },
        [shared](const CommandContext& context, WorkspaceStore&, CommandCompletion done) {
            if (!canDisconnect(context) || !shared->disconnectActive) return done({});
            shared->disconnectActive(context.source.location.path.endpoint(), [done] { done({}); });
        }});
    list.push_back(Command{CommandID::connectToServerMenu,
                           LocalizedStringResource::commands(LocalizationValue("Serverliste zeigen")),
                           std::nullopt,
                           std::nullopt,
                           always,
                           [shared](const CommandContext&, WorkspaceStore&, CommandCompletion done) {
                               if (shared->showConnectMenu) shared->showConnectMenu();
                               done({});
                           }});
    list.push_back(Command{
        CommandID::saveAsServerPlace,
        LocalizedStringResource::commands(LocalizationValue("Als Ort sichern\u2026")),
        std::nullopt,
        std::nullopt,
        [shared](const CommandContext& context) { return canSavePlace(context, shared->canSavePlace); },
        [shared](const CommandContext& context, WorkspaceStore& workspace, CommandCompletion done) {
            // The context may have changed since the menu was checked.
            if (!canSavePlace(context, shared->canSavePlace) || !shared->savePlace) return done({});
            shared->savePlace(context.source.location.path, workspace, [done] { done({}); });
        }});
    return list;
}

}  // namespace zorvik::appshell::ServerCommands
