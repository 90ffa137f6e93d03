#pragma once
// A type-erased error value: what a stream or an untyped interface fails with.
// Concrete errors derive from ErrorBase; callers recover the concrete type with as<E>()
// and read a POSIX error number through errnoValue() ("errno carrying" errors).

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <type_traits>

namespace zorvik::filekitcore {

class ErrorBase {
public:
    virtual ~ErrorBase() = default;
    // The POSIX error number the error carries, or none when it carries none.
    virtual std::optional<std::int32_t> errnoValue() const { return std::nullopt; }
    // A short technical description for logs (never shown to the user as is).
    virtual std::string describe() const = 0;
    // Field-wise equality with another error of the same dynamic type.
    virtual bool equals(const ErrorBase& other) const = 0;
};

// Helper base: gives equals() from the concrete type's operator==.
template <class Derived>
class ErrorOf : public ErrorBase {
public:
    bool equals(const ErrorBase& other) const override {
        auto* o = dynamic_cast<const Derived*>(&other);
        return o != nullptr && *o == static_cast<const Derived&>(*this);
    }
    // Lets a derived error default its own operator== field by field.
    bool operator==(const ErrorOf&) const { return true; }
};

// The standard cancellation error: work noticed a requested stop.
struct CancellationError final : ErrorOf<CancellationError> {
    std::string describe() const override { return "cancelled"; }
    bool operator==(const CancellationError&) const { return true; }
};

// An error with an errno and nothing else (a generic system failure).
struct PosixError final : ErrorOf<PosixError> {
    std::int32_t code = EIO;
    explicit PosixError(std::int32_t c) : code(c) {}
    std::optional<std::int32_t> errnoValue() const override { return code; }
    std::string describe() const override;
    bool operator==(const PosixError&) const = default;
};

class AnyError {
public:
    AnyError() : AnyError(PosixError(EIO)) {}
    template <class E>
        requires std::is_base_of_v<ErrorBase, std::decay_t<E>>
    AnyError(E&& e)  // NOLINT: implicit on purpose, like a thrown error
        : impl_(std::make_shared<const std::decay_t<E>>(std::forward<E>(e))) {}

    template <class E>
    const E* as() const { return dynamic_cast<const E*>(impl_.get()); }
    template <class E>
    bool is() const { return as<E>() != nullptr; }

    const ErrorBase& base() const { return *impl_; }
    std::optional<std::int32_t> errnoValue() const { return impl_->errnoValue(); }
    // The error's errno when it carries one, else EIO.
    std::int32_t errnoOrEIO() const { return errnoValue().value_or(EIO); }
    bool isCancellation() const { return is<CancellationError>(); }
    std::string describe() const { return impl_->describe(); }

    bool operator==(const AnyError& other) const { return impl_->equals(*other.impl_); }

private:
    std::shared_ptr<const ErrorBase> impl_;
};

}  // namespace zorvik::filekitcore
