#include "PaneUI/Editor/FindOptionsControls.h"

#include "PaneUI/Themes/PaneUIText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace zorvik::paneui {

namespace {
QString optionText(const char* german) { return paneUIString(commands::LocalizationValue(german)); }
}  // namespace

FindOptionsControls::FindOptionsControls(const QString& idPrefix, QWidget* parent) : QWidget(parent) {
    case_ = new QCheckBox(optionText("Groß/klein"), this);
    case_->setObjectName(idPrefix + QStringLiteral(".matchCase"));
    case_->setToolTip(optionText("Groß- und Kleinschreibung beachten"));
    case_->setAccessibleName(optionText("Groß- und Kleinschreibung beachten"));
    case_->setFocusPolicy(Qt::TabFocus);
    mode_ = new QComboBox(this);
    mode_->setObjectName(idPrefix + QStringLiteral(".mode"));
    mode_->setAccessibleName(optionText("Treffer"));
    mode_->addItem(optionText("Enthält"), static_cast<int>(FindOptions::Mode::contains));
    mode_->addItem(optionText("Beginnt mit"), static_cast<int>(FindOptions::Mode::startsWith));
    mode_->addItem(optionText("Ganzes Wort"), static_cast<int>(FindOptions::Mode::wholeWord));
    mode_->setFocusPolicy(Qt::TabFocus);
    count_ = new QLabel(this);
    count_->setObjectName(idPrefix + QStringLiteral(".count"));
    count_->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(case_);
    row->addWidget(mode_);
    row->addWidget(count_);
    const auto changed = [this] {
        if (onChange) onChange(options());
    };
    connect(case_, &QCheckBox::toggled, this, changed);
    connect(mode_, &QComboBox::currentIndexChanged, this, changed);
}

FindOptions FindOptionsControls::options() const {
    return {case_->isChecked(), static_cast<FindOptions::Mode>(mode_->currentData().toInt())};
}

void FindOptionsControls::setOptions(const FindOptions& options) {
    case_->setChecked(options.matchCase);
    mode_->setCurrentIndex(mode_->findData(static_cast<int>(options.mode)));
}

void FindOptionsControls::setMatchCount(std::optional<std::int64_t> count) {
    count_->setText(count ? textfinding::countText(*count) : QString());
}

QString FindOptionsControls::matchCountText() const { return count_->text(); }

}  // namespace zorvik::paneui
