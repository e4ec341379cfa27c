#pragma once
// CJsonText: JSON written as text while an answer is made, for the answers asked on every
// poll (the jobs): no document is built first and then serialized. Values are written as
// QJsonDocument's compact form writes the same values (numbers, escapes, null for a number that
// is not finite), so the answers read the same whichever way they were made. Keys come out in
// the order written: callers write them sorted, as QJsonObject keeps them.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class CJsonText {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(std::string_view utf8);
    void String(std::string_view utf8); // invalid UTF-8 reads as QString reads it
    void String(const QString& str);
    void String(const char* psz) { String(std::string_view(psz)); }
    void Int(std::int64_t n);
    void Double(double d);
    void Bool(bool b);
    void Null();
    // The value, or null without one (an empty string counts as none).
    void StringOrNull(std::string_view utf8);
    void IntOrNull(const std::optional<std::int64_t>& n);
    void DoubleOrNull(const std::optional<double>& d);
    void Raw(const QByteArray& json); // a value written whole already

    const QByteArray& Text() const { return m_text; }

private:
    void BeforeValue();
    void AppendEscaped(std::string_view utf8);

    QByteArray m_text;
    std::vector<bool> m_first; // per open object or array: nothing written in it yet
    bool m_bAfterKey = false;
};
