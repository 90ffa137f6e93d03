#include "PaneUI/Compare/CompareDecisionBar.h"

#include "Commands/Keymap/KeyChord.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QBoxLayout>
#include <QPushButton>

namespace zorvik::paneui {

CompareDecisionBar::CompareDecisionBar(QWidget* parent) : QWidget(parent) {
    stack_ = new QHBoxLayout(this);
    stack_->setContentsMargins(8, 4, 8, 8);
    stack_->setSpacing(8);
    note_ = new ElidingLabel(Qt::ElideRight, this);
    note_->setObjectName(QStringLiteral("zorv.compare.detail.reason"));
    note_->setRole(ThemeRole::hidden);
    note_->setFont(ZorvikTheme::captionFont());
    note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack_->addWidget(note_, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CompareDecisionBar::install(const std::vector<CompareButton>& buttons, const std::string& note) {
    for (auto& [described, button] : buttons_) {
        stack_->removeWidget(button);
        delete button;
    }
    buttons_.clear();
    note_->setText(QString::fromStdString(note));
    const QString returnGlyph = QString::fromStdString(
        KeyChordGlyphs::text(commands::KeyChord(commands::Key::named(commands::KeyKind::return_))));
    for (const CompareButton& described : buttons) {
        QString title = QString::fromStdString(described.title);
        if (described.role.isCancel()) title += QStringLiteral("  ") + returnGlyph;
        auto* button = new QPushButton(title, this);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        button->setEnabled(described.isEnabled);
        button->setAccessibleName(QString::fromStdString(described.title));
        button->setObjectName(QString::fromStdString(described.identifier));
        Tooltips::attach(QString::fromStdString(described.tip), button);
        const std::string id = described.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (onChoose) onChoose(id);
        });
        stack_->addWidget(button);
        buttons_.emplace_back(described, button);
    }
}

}  // namespace zorvik::paneui
