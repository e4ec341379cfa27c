#pragma once
// The lifetime counters and the maintenance tasks as the API writes them: figures as numbers,
// durations as a text with their seconds beside them, times ISO 8601 with the local offset.
#include <QJsonArray>
#include <QJsonObject>
#include <vector>

#include "Counters.h"
#include "Maintenance.h"

QJsonObject CountersJson(const SLifetimeCounters& counters);
QJsonObject MaintenanceTaskJson(const SMaintenanceStatus& status);
QJsonObject MaintenanceRecordJson(const SMaintenanceRecord& record);
// GET /api/v1/maintenance: every task, the names of those due, and the last nLog records of
// the log, oldest first.
QJsonObject MaintenanceJson(const std::vector<SMaintenanceStatus>& tasks,
                            const std::vector<SMaintenanceRecord>& log, std::size_t nLog);
