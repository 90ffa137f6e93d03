#pragma once
// Sets TZ for a test (or only remembers it) and restores it as it was when the test began.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zorvik::testsupport {

class ScopedTZ {
public:
    ScopedTZ() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    explicit ScopedTZ(const char* value) : ScopedTZ() {
        ::setenv("TZ", value, 1);
        ::tzset();
    }
    ~ScopedTZ() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTZ(const ScopedTZ&) = delete;
    ScopedTZ& operator=(const ScopedTZ&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace zorvik::testsupport
