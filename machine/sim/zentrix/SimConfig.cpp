// CZentrixSim, configuration: zentrix-sim.ini and the settings read from it.
#include "SimConfig.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "FileUtil.h"
#include "SimMachine.h"
#include "SimPaths.h"

namespace {
// A positive finite number, else the default.
double ReadPositive(const CIniFile& ini, const char* pszSection, const char* pszKey, double dDefault) {
    double d = 0;
    // A missing key is read as empty text, which ParseDouble refuses, so missing, malformed, zero
    // and negative values all end at the default.
    if (ParseDouble(ini.GetString(pszSection, pszKey, ""), d) && d > 0)
        return d;
    return dDefault;
}

// Written only when no ini exists yet. The values repeat the member defaults of SimConfig, so a
// fresh file and a file with missing keys behave alike; change both together.
constexpr const char* kDefaultIni = "; Simulated Zentrix machine. Missing keys take their defaults.\n"
                                    "[Machine]\n"
                                    "PrinterType=21\n"
                                    "MachineLengthM=3.2\n"
                                    "HeadsReady=1\n"
                                    "OfferContinue=0\n"
                                    "[Print]\n"
                                    "LinesPerSecond=500\n"
                                    "PatternSeconds=2\n"
                                    "; 0 skips the raster hash of the print log (throughput runs)\n"
                                    "HashRaster=1\n"
                                    "[Cleaning]\n"
                                    "CleaningSeconds=5\n"
                                    "[Motion]\n"
                                    "JogSpeedMmPerS=100\n"
                                    "StepsPerMm=10\n"
                                    "FeedSpeedMmPerS=200\n"
                                    "FeedLimitSeconds=60\n"
                                    "HomeSpeedMmPerS=2000\n"
                                    "MotorTestRunSeconds=0.1\n"
                                    "LengthTestSeconds=0.5\n"
                                    "[Heads]\n"
                                    "AmbientTemperature=250\n";
} // namespace

// dValue is written only on success, so a caller's earlier value survives bad text.
bool ParseDouble(const std::string& strText, double& dValue) {
    if (strText.empty())
        return false;
    char* pEnd = nullptr;
    // strtod reports a range error through errno but does not clear it on success, so an old error
    // would otherwise make a good number fail.
    errno = 0;
    const double d = std::strtod(strText.c_str(), &pEnd);
    while (pEnd && (*pEnd == ' ' || *pEnd == '\t'))
        ++pEnd;
    // Text left after the number fails: "12 " passes, while "12mm" stops at the m. The finite
    // check is needed because strtod accepts "inf" and "nan" without setting errno.
    if (errno != 0 || !pEnd || *pEnd != '\0' || !std::isfinite(d))
        return false;
    dValue = d;
    return true;
}

double ClampLinesPerSecond(double d) {
    return std::clamp(d, 0.1, 1e7);
}

SimConfig ReadSimConfig(const CIniFile& ini) {
    SimConfig c;
    c.nPrinterType = ini.GetInt("Machine", "PrinterType", c.nPrinterType);
    c.dMachineLengthM = ReadPositive(ini, "Machine", "MachineLengthM", c.dMachineLengthM);
    c.bHeadsReady = ini.GetInt("Machine", "HeadsReady", 1) != 0;
    c.bOfferContinue = ini.GetInt("Machine", "OfferContinue", 0) != 0;
    // The order matters: 0 or a negative speed becomes the default of 500, while a small positive
    // one such as 0.01 is raised to 0.1.
    c.dLinesPerSecond = ClampLinesPerSecond(ReadPositive(ini, "Print", "LinesPerSecond", c.dLinesPerSecond));
    c.dPatternSeconds = ReadPositive(ini, "Print", "PatternSeconds", c.dPatternSeconds);
    c.bHashRaster = ini.GetInt("Print", "HashRaster", 1) != 0;
    c.dCleaningSeconds = ReadPositive(ini, "Cleaning", "CleaningSeconds", c.dCleaningSeconds);
    c.dJogSpeedMmPerS = ReadPositive(ini, "Motion", "JogSpeedMmPerS", c.dJogSpeedMmPerS);
    c.dStepsPerMm = ReadPositive(ini, "Motion", "StepsPerMm", c.dStepsPerMm);
    c.dFeedSpeedMmPerS = ReadPositive(ini, "Motion", "FeedSpeedMmPerS", c.dFeedSpeedMmPerS);
    c.dFeedLimitSeconds = ReadPositive(ini, "Motion", "FeedLimitSeconds", c.dFeedLimitSeconds);
    c.dHomeSpeedMmPerS = ReadPositive(ini, "Motion", "HomeSpeedMmPerS", c.dHomeSpeedMmPerS);
    c.dMotorTestRunSeconds = ReadPositive(ini, "Motion", "MotorTestRunSeconds", c.dMotorTestRunSeconds);
    c.dLengthTestSeconds = ReadPositive(ini, "Motion", "LengthTestSeconds", c.dLengthTestSeconds);
    c.nAmbientTemperature = ini.GetInt("Heads", "AmbientTemperature", c.nAmbientTemperature);
    return c;
}

// The caller holds m_mutex and has set m_strHome. Failures to create the folder or the file are
// only logged, and the load goes on.
void CZentrixSim::LoadConfigLocked() {
    std::error_code ec;
    std::filesystem::create_directories(m_strHome, ec);
    if (ec)
        std::fprintf(stderr, "zentrix-sim: cannot create %s: %s\n", m_strHome.c_str(), ec.message().c_str());
    // The two parts are joined as they are, so one of them has to bring the path separator.
    const std::string strIni = m_strHome + kSimIniName;
    // An existing file is left untouched here, so edited settings and the stored head values
    // outlast a reset.
    if (!std::filesystem::exists(strIni, ec)) {
        if (Status status = WriteFileAtomically(strIni, kDefaultIni); !status)
            std::fprintf(stderr, "zentrix-sim: %s\n", status.Error().c_str());
    }
    // A new object replaces the old one instead of being reread in place: SaveHeadsAndLamps may
    // still be writing through its own copy of the pointer without holding m_mutex.
    m_pIni = std::make_shared<CIniFile>(strIni);
    m_config = ReadSimConfig(*m_pIni);
}

// Takes the lock because Reset and Reload can replace m_config from another thread.
int CZentrixSim::PrinterType() {
    std::lock_guard lock(m_mutex);
    return m_config.nPrinterType;
}

double CZentrixSim::MachineLength() {
    std::lock_guard lock(m_mutex);
    return m_config.dMachineLengthM;
}
