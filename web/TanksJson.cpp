/*
 * Builds the JSON for ink tanks and their refills. InkTanksJson makes one object keyed by ink,
 * InkTankJson fills each entry from the state and the settings, and RefillJson writes a single
 * refill. A value that is not known is written as null, so its key is still present.
 */
#include "TanksJson.h"

#include <QJsonArray>
#include <algorithm>

#include "ApiTime.h"

namespace {

QJsonValue Optional(const std::optional<double>& d) {
    return d ? QJsonValue(*d) : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject RefillJson(const SRefillRecord& r) {
    return QJsonObject{{"time", ApiTimeText(r.nMs)},
                       {"ink", QString::fromStdString(r.strInk)},
                       {"added_ml", Optional(r.addedMl)},
                       {"level_ml", Optional(r.levelMl)},
                       {"before_ml", Optional(r.beforeMl)},
                       {"after_ml", r.dAfterMl},
                       {"estimated_ml", Optional(r.estimatedMl)},
                       {"real_ml", Optional(r.realMl)},
                       {"ratio", Optional(r.Ratio())},
                       {"source", QString::fromStdString(r.strSource)}};
}

QJsonObject InkTankJson(const STanksState& state, const STanksSettings& settings, const std::string& strInk,
                        bool bWithRefills) {
    // Null for an ink that has settings but no tank yet: level, times and ratio are then null,
    // "low" is false and "measurements" 0.
    const SInkTank* pTank = state.Find(strInk);
    const std::optional<double> warn = settings.WarnMl(strInk);
    QJsonObject o{{"level_ml", pTank ? QJsonValue(pTank->dLevelMl) : QJsonValue(QJsonValue::Null)},
                  {"warn_ml", Optional(warn)},
                  {"low", pTank && warn && pTank->dLevelMl < *warn},
                  {"not_counted_since", pTank && pTank->nNotCountedSinceMs > 0
                                            ? QJsonValue(ApiTimeText(pTank->nNotCountedSinceMs))
                                            : QJsonValue(QJsonValue::Null)},
                  {"filled", pTank && pTank->nFilledMs > 0 ? QJsonValue(ApiTimeText(pTank->nFilledMs))
                                                           : QJsonValue(QJsonValue::Null)},
                  {"ratio", Optional(pTank ? pTank->Ratio() : std::nullopt)},
                  {"measurements", pTank ? pTank->nMeasurements : 0}};
    // Without bWithRefills the key is absent; with it, an ink that was never refilled gets an
    // empty array.
    if (bWithRefills) {
        QJsonArray refills;
        for (const SRefillRecord& r : state.refills)
            if (r.strInk == strInk)
                refills.append(RefillJson(r));
        o["refills"] = refills;
    }
    return o;
}

QJsonObject InkTanksJson(const STanksState& state, const STanksSettings& settings, bool bWithRefills) {
    QJsonObject tanks;
    for (const std::string& strInk : settings.inks)
        tanks[QString::fromStdString(strInk)] = InkTankJson(state, settings, strInk, bWithRefills);
    // Tanks whose ink is no longer in the settings are still reported. The search skips the inks
    // done above, which would otherwise be built a second time.
    for (const SInkTank& tank : state.tanks)
        if (std::find(settings.inks.begin(), settings.inks.end(), tank.strInk) == settings.inks.end())
            tanks[QString::fromStdString(tank.strInk)] =
                InkTankJson(state, settings, tank.strInk, bWithRefills);
    return tanks;
}
