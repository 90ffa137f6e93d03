#pragma once
// A fresh user-defaults file in a temporary folder and the lines the connection stores log.

#include "RemoteFS/Connections/StoredJSONElements.h"

#include "Platform/Log.h"
#include "Platform/TempFolder.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zorvik::remotefs::testing {

inline JSONBytes bytes(std::string_view text) { return JSONBytes(text.begin(), text.end()); }
inline std::string text(const JSONBytes& b) { return std::string(b.begin(), b.end()); }

class ConnectionsFixture : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    platform::UserDefaults defaults = *platform::UserDefaults::open(temp.path() / "defaults.json");
    std::vector<std::string> logged;
    platform::LogCapture capture{[this](const platform::LogLine& line) {
        if (line.subsystem == "quintaris.zorvik.remotefs" && line.category == "connections" &&
            line.level == platform::LogLevel::error)
            logged.push_back(line.message);
    }};

    void put(std::string_view key, std::string_view json) { ASSERT_TRUE(defaults.set(key, bytes(json))); }
    // The data value under the key as text; "<none>" when there is no data value.
    std::string stored(std::string_view key) const {
        auto data = defaults.data(key);
        return data ? text(*data) : "<none>";
    }
};

}  // namespace zorvik::remotefs::testing
