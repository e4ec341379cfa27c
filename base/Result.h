/*
 * Hands success, or the reason for a failure, from a function to its caller. Status carries no
 * value, while Result holds one on success; a failed Status converts into a failed Result, so its
 * reason can pass up through functions of either kind.
 */
#pragma once
// Results of operations that can fail: the caller must look at them.
#include <optional>
#include <string>
#include <utility>

class [[nodiscard]] Status {
public:
    static Status Ok() { return Status(); }
    static Status Fail(std::string strReason) { return Status(std::move(strReason)); }

    bool IsOk() const { return !m_bFailed; }
    explicit operator bool() const { return !m_bFailed; }
    const std::string& Error() const { return m_strError; }

private:
    Status() = default;
    explicit Status(std::string strReason) : m_bFailed(true), m_strError(std::move(strReason)) {}
    // Kept apart from the text, so a failure with an empty reason still counts as one.
    bool m_bFailed = false;
    std::string m_strError;
};

template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Status status) : m_strError(status.Error()) {}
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
