#pragma once
// What the page's server asks of the console's metrics: the text GET /metrics answers, and each
// answer it gave, by route and status. Called on the server's thread; both must be quick.
#include <QByteArray>

class IWebMetrics {
public:
    virtual ~IWebMetrics() = default;
    // Prometheus's text format, version 0.0.4; empty while the metrics cannot be told yet (they
    // are still being read), which answers 503 rather than counters lower than before.
    virtual QByteArray MetricsText() = 0;
    // route: the route's pattern ("/api/v1/jobs/{id}"), never the path asked for.
    virtual void OnRequestAnswered(const QByteArray& route, int nStatus) = 0;
};
