// The compare store's caches of what it shows: the shown rows, the folder direction flags and the
// rows of the current filter with the count of every filter. Private to the store's own files,
// which all need them complete (the store owns them through unique pointers).

#pragma once

#include "Commands/Compare/CompareStore.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zorvik::commands {

struct CompareStore::ShownCache {
    std::int64_t content = 0;
    std::int64_t structureContent = 0;
    std::int64_t structureCount = 0;
    CompareFilter filter = CompareFilter::differences;
    std::string search;
    CompareShown value;
};

struct CompareStore::FlagsCache {
    std::int64_t revision = 0;
    std::int64_t structureContent = 0;
    std::int64_t structureCount = 0;
    CompareDirectionFlags value;
};

struct CompareStore::FilterCache {
    std::int64_t revision = 0;
    CompareFilter filter = CompareFilter::differences;
    std::vector<CompareRow> visible;
    std::map<CompareFilter, std::int64_t> counts;
};

}  // namespace zorvik::commands
