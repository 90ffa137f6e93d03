#pragma once
// The choices of a find bar beside its search field: whether case counts ("Groß/klein"), where a
// match may stand ("Enthält", "Beginnt mit", "Ganzes Wort"), and the number of matches of the
// search text ("3 Treffer", "Kein Treffer"; nothing while the field is empty). The editor's and
// the preview's bars share it; it only reports what the user chose.

#include "PaneUI/Editor/TextFinding.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;

namespace zorvik::paneui {

class FindOptionsControls final : public QWidget {
public:
    // `idPrefix` names the parts for tests and screen readers ("editor.find", "zorv.preview.find").
    FindOptionsControls(const QString& idPrefix, QWidget* parent);

    FindOptions options() const;
    void setOptions(const FindOptions& options);
    void setMatchCount(std::optional<std::int64_t> count);
    QString matchCountText() const;

    QCheckBox* caseBox() const { return case_; }
    QComboBox* modeBox() const { return mode_; }

    std::function<void(const FindOptions&)> onChange;

private:
    QCheckBox* case_;
    QComboBox* mode_;
    QLabel* count_;
};

}  // namespace zorvik::paneui
