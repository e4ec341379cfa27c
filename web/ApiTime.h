#pragma once
// Times and durations as the API writes them: every time ISO 8601 in the console's local time
// with its offset ("2026-12-18T19:45:00.123+01:00"), so that it reads back as one instant and
// shows the shop's clock; every duration as a text and beside it a number of seconds.
#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>

QString ApiTimeText(qint64 nMsSinceEpoch);
QString ApiTimeText(const QDateTime& time); // empty for an invalid time
// "H:MM:SS", hours as many as it takes.
QString ApiDurationText(qint64 nSeconds);
// The seconds of a duration the queue shows, "H:M:S" with any number of digits; none for
// another text.
std::optional<qint64> ParseDurationSeconds(std::string_view str);
