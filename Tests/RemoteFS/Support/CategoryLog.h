#pragma once
// The log lines of one category, collected while the object lives.

#include "Platform/Log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace zorvik::remotefs::test {

class CategoryLog {
public:
    explicit CategoryLog(std::string category)
        : category_(std::move(category)), capture_([this](const platform::LogLine& line) {
              if (line.category != category_) return;
              std::lock_guard guard(lock_);
              lines_.push_back(line.message);
          }) {}
    std::vector<std::string> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }
    bool has(const std::string& message) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), message) != all.end();
    }

private:
    std::string category_;
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    platform::LogCapture capture_;
};

}  // namespace zorvik::remotefs::test
