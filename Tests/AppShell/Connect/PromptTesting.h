#pragma once
// Connection panels in tests: finding controls by identifier, showing a panel, recording its
// replies, reading a reply's bytes, and pictures.

#include "AppShell/Connect/ConnectionPromptPanel.h"
#include "FileKitCore/Remote/SecretBytes.h"
#include "PaneUI/Support/DialogTesting.h"
#include "PaneUI/Support/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvik::appshell::testing {

template <class Widget = QWidget>
Widget* control(QWidget& panel, const char* identifier) {
    return panel.findChild<Widget*>(QString::fromUtf8(identifier));
}

// The reply's bytes as text; "<cancel>" for a cancel.
inline std::string replyText(const remotefs::AskpassReply& reply) {
    if (reply.isCancel()) return "<cancel>";
    const auto bytes = reply.secret->bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A panel under test with every reply it gives.
struct ShownPanel {
    std::unique_ptr<ConnectionPromptPanel> panel;
    std::shared_ptr<std::vector<remotefs::AskpassReply>> replies = std::make_shared<std::vector<remotefs::AskpassReply>>();

    explicit ShownPanel(std::unique_ptr<ConnectionPromptPanel> made) : panel(std::move(made)) {
        auto sink = replies;
        panel->onReply = [sink](remotefs::AskpassReply reply) { sink->push_back(std::move(reply)); };
        EXPECT_TRUE(paneui::testing::showSheet(*panel));
    }
    template <class Widget = QWidget>
    Widget* operator[](const char* identifier) const {
        return control<Widget>(*panel, identifier);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& reply : *replies) out.push_back(replyText(reply));
        return out;
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        paneui::testing::press(*panel, key, modifiers);
    }
    // A checkbox is clicked on its box, any other control in its middle.
    void click(const char* identifier) const {
        QWidget* target = control(*panel, identifier);
        ASSERT_NE(target, nullptr) << identifier;
        const bool box = qobject_cast<QCheckBox*>(target) != nullptr;
        QTest::mouseClick(target, Qt::LeftButton, {}, box ? QPoint(8, target->height() / 2) : target->rect().center());
    }
    bool picture(const QString& name) const {
        return paneui::testing::saveScreenshot(*panel, QStringLiteral("prompt-") + name);
    }
};

}  // namespace zorvik::appshell::testing
