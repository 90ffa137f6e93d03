#include "Commands/Command.h"
#include "Commands/Pane/TypingPreviewGuard.h"

#include <gtest/gtest.h>

using namespace zorvik::commands;

TEST(TypingPreviewGuardTest, RefusesBySide) {
    struct Case {
        bool source;
        bool target;
        CommandID command;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {true, false, CommandID::move, "Vorschau beim Tippen: Verschieben nicht möglich"},
        {true, false, CommandID::copy, std::nullopt},
        {false, true, CommandID::copy, "Vorschau beim Tippen: Kopieren nicht möglich"},
        {false, true, CommandID::trash, std::nullopt},
        {true, true, CommandID::move, "Vorschau beim Tippen: Verschieben nicht möglich"},
        {true, true, CommandID::saveAsZip, "Vorschau beim Tippen: Als ZIP sichern nicht möglich"},
        {true, true, CommandID::reload, std::nullopt},
        {false, false, CommandID::deletePermanently, std::nullopt},
    };
    for (const auto& c : cases) {
        CommandContext context;
        context.sourceShowsTypingPreview = c.source;
        context.targetShowsTypingPreview = c.target;
        EXPECT_EQ(TypingPreviewGuard::refusal(c.command, context), c.refusal) << c.command.rawValue;
        auto status = TypingPreviewGuard::status(c.command, context);
        EXPECT_EQ(status.has_value(), c.refusal.has_value());
        if (status) {
            EXPECT_TRUE(status->isFailure);
            EXPECT_EQ(status->duration, std::chrono::seconds(6));
        }
    }
    EXPECT_EQ(TypingPreviewState::none(), TypingPreviewState{});
}
