#pragma once
// The error of a result that a test expects to have failed. A result that succeeded instead fails
// the test and yields a default error, so that a regression reports itself rather than crashing
// the test program (error() of a successful std::expected is undefined).
//
//   EXPECT_EQ(FAILURE_OF(fs.removeFile(path)), AnyError(WriteError::posix(ENOENT, path)));

#include <gtest/gtest.h>

namespace zorvik::testsupport {

template <class Result>
typename Result::error_type failureOf(const Result& result, const char* file, int line) {
    if (result.has_value()) {
        ADD_FAILURE_AT(file, line) << "succeeded where a failure was expected";
        return typename Result::error_type{};
    }
    return result.error();
}

}  // namespace zorvik::testsupport

#define FAILURE_OF(...) ::zorvik::testsupport::failureOf((__VA_ARGS__), __FILE__, __LINE__)
