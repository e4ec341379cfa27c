#pragma once
// The route a request path falls under, as a pattern with the ids left out ("/api/v1/jobs/{id}",
// "/api/v1/preview/{id}.png"), so that counting requests by route stays a short, fixed list
// whatever viewers ask; "other" for every path no route answers.
#include <QByteArray>

QByteArray RouteOfPath(const QByteArray& path);
