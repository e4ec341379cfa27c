// CZentrixSim, heads: head arrays, temperatures, voltages, cleaning and the UV lamps.
#include <cmath>
#include <cstdio>
#include <tuple>

#include "SimConfig.h"
#include "SimMachine.h"

// Needs m_config to be loaded, because the number of heads follows from the printer type. The
// caller holds m_mutex.
void CZentrixSim::ResetHeadsLocked(const CIniFile& ini) {
    // What the board keeps: head values and lamps.
    const int nHeads = zentrix::HeadCount(m_config.nPrinterType);
    m_drive.fill(0);
    m_tempSet.fill(0);
    for (int i = 0; i < nHeads; ++i) {
        m_drive[i] = 200;
        m_tempSet[i] = 400;
    }
    // A missing or bad list leaves the 200 and 400 set above. A short one replaces the whole
    // array: "300,310" gives 300, 310 and then zeros, not 200 for the other heads.
    ParseIntList(ini.GetString("Heads", "DriveValues", ""), m_drive);
    ParseIntList(ini.GetString("Heads", "TemperatureSetPoints", ""), m_tempSet);
    // A usable list in the ini fixes the readings: GetHeads then returns these numbers whatever
    // drive values and set points are sent.
    m_bVoltageFixed = ParseIntList(ini.GetString("Heads", "Voltages", ""), m_voltage);
    m_bTemperatureFixed = ParseIntList(ini.GetString("Heads", "Temperatures", ""), m_temperature);
    m_lamps = {1, 1, 1, 1};
    ParseIntList(ini.GetString("UVLamp", "Lamps", ""), m_lamps);
    // Reduces the stored values to 0 or 1, as SetLamps does: "5,0,1" becomes 1,0,1,0.
    for (int& n : m_lamps)
        n = n ? 1 : 0;
}

// The caller's array must have room for the HeadArraySize entries of the configured printer type.
int CZentrixSim::GetHeads(HeadArray which, int* pnValues) {
    if (!pnValues)
        return 0;
    std::lock_guard lock(m_mutex);
    if (!m_bConnected)
        return 0;
    const int nSize = zentrix::HeadArraySize(m_config.nPrinterType);
    for (int i = 0; i < nSize; ++i) {
        switch (which) {
        case HeadArray::Drive:
            pnValues[i] = m_drive[i];
            break;
        case HeadArray::TemperatureSetPoint:
            pnValues[i] = m_tempSet[i];
            break;
        case HeadArray::Voltage:
            pnValues[i] = m_bVoltageFixed ? m_voltage[i] : m_drive[i];
            break;
        // Without fixed readings, a set point of 400 reads 400. A set point of 0 with a drive
        // value of 200 reads the ambient 250 by default, and a head with both at 0 reads 0.
        case HeadArray::Temperature:
            // Heats to its set point; a head without one sits at room temperature.
            pnValues[i] = m_bTemperatureFixed ? m_temperature[i]
                          : m_tempSet[i] > 0  ? m_tempSet[i]
                          : m_drive[i] > 0    ? m_config.nAmbientTemperature
                                              : 0;
            break;
        }
    }
    return 1;
}

// Voltages and temperatures are readings, so only the other two arrays can be written.
int CZentrixSim::SetHeads(HeadArray which, const int* pnValues) {
    if (!pnValues || (which != HeadArray::Drive && which != HeadArray::TemperatureSetPoint))
        return 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_bConnected)
            return 0;
        auto& target = which == HeadArray::Drive ? m_drive : m_tempSet;
        const int nSize = zentrix::HeadArraySize(m_config.nPrinterType);
        // Goes over the whole array to clear the entries beyond nSize, but reads no more than
        // nSize values from the caller.
        for (int i = 0; i < zentrix::kHeadArrayMax; ++i)
            target[i] = i < nSize ? pnValues[i] : 0;
    }
    // Called after the block has released m_mutex, since saving locks it again and would otherwise
    // deadlock.
    SaveHeadsAndLamps();
    return 1;
}

int CZentrixSim::GetLamps(int* p1, int* p2, int* p3, int* p4) {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected)
        return 0;
    int* pTargets[4] = {p1, p2, p3, p4};
    // A null pointer is skipped, so a caller can ask for single lamps.
    for (int i = 0; i < 4; ++i)
        if (pTargets[i])
            *pTargets[i] = m_lamps[i];
    return 1;
}

int CZentrixSim::SetLamps(int n1, int n2, int n3, int n4) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_bConnected)
            return 0;
        m_lamps = {n1 ? 1 : 0, n2 ? 1 : 0, n3 ? 1 : 0, n4 ? 1 : 0};
    }
    SaveHeadsAndLamps();
    return 1;
}

// The board keeps head values and lamps over a power cycle: so does the ini.
void CZentrixSim::SaveHeadsAndLamps() {
    // Taken before m_mutex and held through the writing. The values are copied inside it, so an
    // earlier caller cannot overwrite newer values with its older copy. The file is written
    // without m_mutex, which keeps other calls from waiting for the disk.
    std::lock_guard saveLock(m_mutexSave);
    std::shared_ptr<CIniFile> pIni;
    std::string strDrive, strTemp, strLamps;
    {
        std::lock_guard lock(m_mutex);
        pIni = m_pIni;
        strDrive = JoinInts(m_drive);
        strTemp = JoinInts(m_tempSet);
        strLamps = JoinInts(m_lamps);
    }
    for (auto [pszSection, pszKey, pValue] :
         {std::tuple{"Heads", "DriveValues", &strDrive},
          std::tuple{"Heads", "TemperatureSetPoints", &strTemp}, std::tuple{"UVLamp", "Lamps", &strLamps}}) {
        // Unchanged keys are not written again. The default ini has none of the three, so the
        // first save adds them all.
        if (pIni->GetString(pszSection, pszKey, "") == *pValue)
            continue;
        if (Status status = pIni->WriteString(pszSection, pszKey, *pValue); !status)
            std::fprintf(stderr, "zentrix-sim: cannot keep %s: %s\n", pszKey, status.Error().c_str());
    }
}

// Blocks its caller for the whole cleaning, while SleepLocked frees the mutex so that other calls
// get through. Returns 1 only if the time ran out without an abort or shutdown.
int CZentrixSim::Clean() {
    std::unique_lock lock(m_mutex);
    if (!m_bConnected || m_bSwitchedOff || m_bCleaning)
        return 0;
    m_bCleaning = true;
    m_tCleanStart = Clock::now();
    // A copy for this run, so that SetCleaningSeconds cannot shift the phases that
    // CurrentFlagLocked derives from it.
    m_dCleanSeconds = m_dCleaningSeconds;
    ++m_nBlockingCalls;
    const bool bDone = SleepLocked(lock, m_dCleanSeconds);
    --m_nBlockingCalls;
    m_bCleaning = false;
    if (bDone)
        ++m_nCleanings;
    // AbortActivities may be waiting for m_nBlockingCalls to reach 0 and needs this wake-up after
    // the decrement.
    m_cv.notify_all();
    return bDone ? 1 : 0;
}

int CZentrixSim::SetCleaningSeconds(double d) {
    // Written as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(d > 0) || !std::isfinite(d))
        return 0;
    std::lock_guard lock(m_mutex);
    m_dCleaningSeconds = d;
    return 1;
}
