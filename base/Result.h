#pragma once
// Results of operations that can fail: the caller must look at them.
#include <optional>
#include <string>
#include <utility>

class [[nodiscard]] Status {
public:
    // A failure on its way to the caller, what Fail makes: it becomes a failed Status or a failed
    // Result of any type. A Result takes only this, never a Status that may be OK.
    class [[nodiscard]] Failure {
    public:
        explicit Failure(std::string strReason) : m_strReason(std::move(strReason)) {}
        const std::string& Error() const { return m_strReason; }
        std::string&& TakeError() && { return std::move(m_strReason); }

    private:
        std::string m_strReason;
    };

    static Status Ok() { return Status(); }
    static Failure Fail(std::string strReason) { return Failure(std::move(strReason)); }
    Status(Failure failure) : m_bFailed(true), m_strError(std::move(failure).TakeError()) {}

    bool IsOk() const { return !m_bFailed; }
    explicit operator bool() const { return !m_bFailed; }
    const std::string& Error() const { return m_strError; }

private:
    Status() = default;
    bool m_bFailed = false;
    std::string m_strError;
};

template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Status::Failure failure) : m_strError(std::move(failure).TakeError()) {}
    static Result Fail(std::string strReason) { return Result(Status::Fail(std::move(strReason))); }

    bool IsOk() const { return m_value.has_value(); }
    explicit operator bool() const { return m_value.has_value(); }
    const std::string& Error() const { return m_strError; }
    // Call only after IsOk() has said true: reading an empty optional is undefined behaviour, here
    // and in the operators below.
    T& Value() { return *m_value; }
    const T& Value() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }

private:
    std::optional<T> m_value;
    std::string m_strError;
};

namespace result_detail {
// What VTRY hands on: nothing for a Status, the value (moved out) for a Result.
inline void TakeValue(Status&&) {}
template <class T> T TakeValue(Result<T>&& result) {
    return std::move(*result);
}
} // namespace result_detail

// VTRY(expr): expr is a Status or a Result<T>; a failure returns from the enclosing function
// (which returns Status or any Result) with its reason, otherwise VTRY gives the value (or nothing).
#define VTRY(expr)                                                                                           \
    ({                                                                                                       \
        auto vtryResult_ = (expr);                                                                           \
        if (!vtryResult_.IsOk()) [[unlikely]]                                                                \
            return Status::Fail(vtryResult_.Error());                                                        \
        ::result_detail::TakeValue(std::move(vtryResult_));                                                  \
    })
