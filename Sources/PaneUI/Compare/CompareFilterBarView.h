#pragma once
// The bar above a compare list: the filter segments with their counts (left list) or a one-line
// summary (right list), and the search field of the comparison. It only reports what the user
// does; the list fills it.

#include "Commands/Compare/CompareDisplay.h"
#include "Commands/Compare/CompareModel.h"

#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;

namespace zorvik::paneui {

class SegmentedControl;

class CompareFilterBarView : public QWidget {
public:
    static constexpr int barHeight = 32;

    explicit CompareFilterBarView(bool showsFilters, QWidget* parent = nullptr);

    std::function<void(commands::CompareFilter)> onSelectFilter;
    std::function<void(const std::string&)> onSearchChange;
    std::function<void()> onSearchEscape;

    // Relabels the segments with the counts (0 for a filter without one) and selects `selected`.
    void update(const commands::CompareCounts& counts, commands::CompareFilter selected);

    // The summary's colour in the appearance of the moment.
    void applyColors();

    SegmentedControl* segments() const { return segments_; }
    QLabel* summaryLabel() const { return summary_; }
    QLineEdit* searchField() const { return search_; }
    bool showsFilters() const { return showsFilters_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A new palette (the desktop turned dark or light) recolours the summary at once.
    void changeEvent(QEvent* event) override;

private:
    // Shares the row among the segments by the width of their labels, each on one line, or,
    // where one line per segment does not fit, each title stacked over its count; a label that
    // still does not fit shortens its title, never its count, and the first two always stand whole.
    void fitLabels();
    // Fits again once the segments' layout has settled (a new stretch moves them after the resize).
    void refitSoon();
    bool refitPending_ = false;

    // Per segment: the title and the ": count" after it.
    std::vector<std::pair<QString, QString>> labels_;
    SegmentedControl* segments_ = nullptr;
    QLabel* summary_ = nullptr;
    QLineEdit* search_ = nullptr;
    bool showsFilters_ = false;
};

}  // namespace zorvik::paneui
