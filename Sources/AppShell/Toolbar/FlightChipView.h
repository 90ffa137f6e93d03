#pragma once
// The chip that flies from a job's rows to the job queue indicator: a rounded accent-tinted square
// with a folder or document symbol that follows its size and, for two or more entries, the count
// in its bottom-right corner. It never takes the mouse or the focus, and it is no accessibility
// element; its object name is "jobLaunchFlight".

#include <QWidget>

#include <cstdint>
#include <optional>

namespace zorvik::appshell {

class FlightChipView final : public QWidget {
public:
    FlightChipView(bool isFolder, std::int64_t count, const QRect& frame, QWidget* parent = nullptr);

    bool isFolder() const { return isFolder_; }
    // The count shown in the corner; none below 2.
    const std::optional<QString>& countText() const { return countText_; }
    const char* symbolName() const { return isFolder_ ? "folder.fill" : "doc.fill"; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isFolder_;
    std::optional<QString> countText_;
};

}  // namespace zorvik::appshell
