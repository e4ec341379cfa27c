/*
 * Writes JSON straight into m_text, working out the commas itself so that callers just name keys
 * and values in order. The value methods and Key go through BeforeValue, which decides from
 * m_first and m_bAfterKey whether a comma is due. Each Begin pushes a flag that its End pops, so
 * the caller must pair them and give each key exactly one value. Text is escaped on its way in,
 * except what Raw is given.
 */
#include "JsonText.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

// JSON's escapes for the characters it does not take as they are; the rest is copied.
void AppendEscapedUtf8(QByteArray& out, std::string_view utf8) {
    static const char kHex[] = "0123456789abcdef";
    // Start of the bytes not yet copied: plain stretches are appended whole. For a"b the quote at
    // index 1 flushes the a and sets nCopied to 2; the b goes out after the loop.
    std::size_t nCopied = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and be taken for control
        // characters.
        const unsigned char c = (unsigned char)utf8[i];
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.data() + nCopied, qsizetype(i - nCopied));
        nCopied = i + 1;
        out += '\\';
        switch (c) {
        case '"':
        case '\\':
            out += char(c);
            break;
        case '\b':
            out += 'b';
            break;
        case '\f':
            out += 'f';
            break;
        case '\n':
            out += 'n';
            break;
        case '\r':
            out += 'r';
            break;
        case '\t':
            out += 't';
            break;
        default:
            out += "u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    out.append(utf8.data() + nCopied, qsizetype(utf8.size() - nCopied));
}

} // namespace

void CJsonText::BeforeValue() {
    // Key has already written the comma for this member, so its value must not add another.
    if (m_bAfterKey) {
        m_bAfterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back())
            m_text += ',';
        m_first.back() = false;
    }
}

void CJsonText::BeginObject() {
    BeforeValue();
    m_text += '{';
    m_first.push_back(true);
}

// The parent's flag needs no change here: BeginObject's BeforeValue cleared it, so the next
// sibling gets its comma. Needs an open object, since pop_back on an empty vector is undefined.
void CJsonText::EndObject() {
    m_text += '}';
    m_first.pop_back();
}

void CJsonText::BeginArray() {
    BeforeValue();
    m_text += '[';
    m_first.push_back(true);
}

void CJsonText::EndArray() {
    m_text += ']';
    m_first.pop_back();
}

void CJsonText::Key(std::string_view utf8) {
    BeforeValue();
    m_text += '"';
    AppendEscaped(utf8);
    m_text += "\":";
    m_bAfterKey = true;
}

void CJsonText::String(std::string_view utf8) {
    BeforeValue();
    m_text += '"';
    AppendEscaped(utf8);
    m_text += '"';
}

void CJsonText::String(const QString& str) {
    const QByteArray utf8 = str.toUtf8();
    String(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

void CJsonText::Int(std::int64_t n) {
    BeforeValue();
    m_text += QByteArray::number(qint64(n));
}

void CJsonText::Double(double d) {
    BeforeValue();
    if (std::isfinite(d))
        m_text += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    else
        m_text += "null";
}

void CJsonText::Bool(bool b) {
    BeforeValue();
    m_text += b ? "true" : "false";
}

void CJsonText::Null() {
    BeforeValue();
    m_text += "null";
}

void CJsonText::StringOrNull(std::string_view utf8) {
    if (utf8.empty())
        Null();
    else
        String(utf8);
}

void CJsonText::IntOrNull(const std::optional<std::int64_t>& n) {
    if (n)
        Int(*n);
    else
        Null();
}

void CJsonText::DoubleOrNull(const std::optional<double>& d) {
    if (d)
        Double(*d);
    else
        Null();
}

// The text goes in neither escaped nor checked, so it must be exactly one complete JSON value.
void CJsonText::Raw(const QByteArray& json) {
    BeforeValue();
    m_text += json;
}

void CJsonText::AppendEscaped(std::string_view utf8) {
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (unsigned char)c < 0x80; })) {
        AppendEscapedUtf8(m_text, utf8);
        return;
    }
    // Beyond ASCII the text goes through QString first: what is not valid UTF-8 then reads as
    // QString reads it (U+FFFD), as it would in a QJsonObject.
    const QByteArray valid = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toUtf8();
    AppendEscapedUtf8(m_text, std::string_view(valid.constData(), std::size_t(valid.size())));
}
