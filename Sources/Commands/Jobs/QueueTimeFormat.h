#pragma once
// The start and end times of a job queue row, relative to a moment: a time alone for today,
// "gestern" and a time for yesterday, the short date and time otherwise.

#include "Commands/Jobs/TrackedJob.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::commands {

class QueueTimeFormat {
public:
    // `calendar`: an ICU calendar name ("gregorian"), the locale's own when empty; `timeZone`: a
    // zone identifier ("Europe/Berlin"); `locale`: an ICU locale name ("de_DE").
    QueueTimeFormat(JobDate now, std::string_view calendar, std::string_view timeZone, std::string_view locale);
    ~QueueTimeFormat();
    QueueTimeFormat(const QueueTimeFormat&) = delete;
    QueueTimeFormat& operator=(const QueueTimeFormat&) = delete;

    // The start alone, or start, an en dash and the end (its time alone when it lies on the
    // start's day).
    std::string label(JobDate start, std::optional<JobDate> end) const;

private:
    std::string point(JobDate date) const;

    JobDate now_;
    struct Formatters;
    std::unique_ptr<Formatters> formatters_;
};

}  // namespace zorvik::commands
