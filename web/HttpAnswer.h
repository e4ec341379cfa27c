#pragma once
// An HTTP/1.1 answer as the bytes that leave: status line, header fields, Content-Length, the
// blank line and the body in one buffer, so that it can be handed to the connection with one
// write and leave in one write to the kernel.
#include <QByteArray>
#include <utility>
#include <vector>

using HttpFields = std::vector<std::pair<QByteArray, QByteArray>>;

// The reason phrase of a status the page answers with ("Error" for one it never uses).
const char* HttpReasonPhrase(int nStatus);

// The whole answer; Content-Length follows the given fields.
QByteArray HttpAnswerBytes(int nStatus, const HttpFields& fields, const QByteArray& body);
