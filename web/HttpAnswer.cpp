/*
 * Builds a complete HTTP/1.1 answer in memory, without touching a socket: HttpAnswerBytes takes
 * the wording for the status line from HttpReasonPhrase, then adds the fields, the length and the
 * body.
 */
#include "HttpAnswer.h"

const char* HttpReasonPhrase(int nStatus) {
    switch (nStatus) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    case 507:
        return "Insufficient Storage";
    }
    // An unlisted status still gets a valid status line, since the number itself is written
    // separately.
    return "Error";
}

// The fields must not bring a Content-Length of their own, because one is added in every case,
// also "0" for an empty body.
QByteArray HttpAnswerBytes(int nStatus, const HttpFields& fields, const QByteArray& body) {
    const QByteArray length = QByteArray::number(body.size());
    // Only an estimate to spare reallocations: the fixed text of a 200 takes 37 of the 64 bytes,
    // and append grows the buffer if a longer phrase needs more. The 4 per field are the colon,
    // space and line end.
    qsizetype nSize = 64 + length.size() + body.size();
    for (const auto& [name, value] : fields)
        nSize += name.size() + value.size() + 4;
    QByteArray answer;
    answer.reserve(nSize);
    answer.append("HTTP/1.1 ")
        .append(QByteArray::number(nStatus))
        .append(' ')
        .append(HttpReasonPhrase(nStatus));
    answer.append("\r\n");
    for (const auto& [name, value] : fields)
        answer.append(name).append(": ").append(value).append("\r\n");
    answer.append("Content-Length: ").append(length).append("\r\n\r\n").append(body);
    return answer;
}
