#pragma once
// The ink tanks as the API writes them: per ink its level in ml (null while never recorded), its
// warning level, whether it is low, since when it is not counted, the running ratio of estimate
// to real and, where asked, the refills that made it; and whether a job would finish.
#include <QJsonObject>
#include <QJsonValue>
#include <string>

#include "Tanks.h"

// Every ink of the settings, and any other the file records, keyed by ink.
QJsonObject InkTanksJson(const STanksState& state, const STanksSettings& settings, bool bWithRefills);
QJsonObject InkTankJson(const STanksState& state, const STanksSettings& settings, const std::string& strInk,
                        bool bWithRefills);
QJsonObject RefillJson(const SRefillRecord& record);
