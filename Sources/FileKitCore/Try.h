#pragma once
// ZORVIK_TRY(expr): evaluates a std::expected; on failure returns its error from the calling
// function, otherwise yields the value. Keeps chains of fallible steps short:
//   auto id = ZORVIK_TRY(reader.u32());
// (A GNU statement expression, as g++ and clang both support.)

#include <expected>
#include <utility>

#define ZORVIK_TRY(expr)                                          \
    ({                                                            \
        auto&& zorvikTryResult_ = (expr);                         \
        if (!zorvikTryResult_)                                    \
            return std::unexpected(std::move(zorvikTryResult_).error()); \
        std::move(zorvikTryResult_).value();                      \
    })
