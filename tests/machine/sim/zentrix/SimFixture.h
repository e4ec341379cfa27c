#pragma once
// A fresh simulated machine in a temporary state folder for every test, plus job files whose
// raster bytes are all known.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PrnHeader.h"
#include "zentrix_sim.h"

inline std::string FileText(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& strPath, const std::string& content) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
}

inline std::uint64_t Fnv1a64(const std::string& bytes) {
    std::uint64_t nHash = 14695981039346656037ULL;
    for (unsigned char c : bytes)
        nHash = (nHash ^ c) * 1099511628211ULL;
    return nHash;
}

struct TestJob {
    PRNHEADER header;
    std::string raster;
    std::int64_t RowSize() const { return std::int64_t(header.nBytesPerLine) * header.nColors; }
    std::string Rows(std::int64_t nFirst, std::int64_t nLast) const {
        return raster.substr(std::size_t(nFirst * RowSize()), std::size_t((nLast - nFirst) * RowSize()));
    }
    std::string FileBytes() const {
        unsigned char bytes[kPrnHeaderSize];
        EncodePrnHeader(header, bytes);
        return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes) + raster;
    }
};

inline TestJob MakeJob(int nBytesPerLine, int nColors, int nLines, int nYDpi = 360) {
    TestJob job;
    job.header.dwMagic = kPrnMark5555;
    job.header.nXDpi = 360;
    job.header.nYDpi = nYDpi;
    job.header.nBytesPerLine = nBytesPerLine;
    job.header.nLines = nLines;
    job.header.nWidthPixels = nBytesPerLine * 8;
    job.header.nColors = nColors;
    job.raster.resize(std::size_t(job.RowSize()) * std::size_t(nLines));
    for (std::size_t i = 0; i < job.raster.size(); ++i)
        job.raster[i] = char((i * 131 + i / 251 + 7) & 0xFF);
    return job;
}

// Polls until the condition holds; the timeout is generous, only a hang fails.
inline bool WaitUntil(const std::function<bool()>& fnCondition, double dSeconds = 30) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(dSeconds);
    while (!fnCondition()) {
        if (std::chrono::steady_clock::now() > tEnd)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Plain copy with no print area, as the console prints with the settings flag 0.
inline int PrintPlain(const std::string& strPath) {
    return TestPrint(strPath.c_str(), 4, 100, 0, 0, 0, 0, 0, 0, 0, 100, 100, 100, 100, 100, 100, 0, 1, 0);
}

inline int PrintArea(const std::string& strPath, int bApply, int nStartLine, int nEndLine) {
    return TestPrint(strPath.c_str(), 4, 100, bApply, 0, 0, 0, nStartLine, 0, nEndLine, 100, 100, 100, 100,
                     100, 100, 0, 1, 0);
}

// The fields of the print log's lines, in order.
inline std::vector<std::map<std::string, std::string>> ReadPrintLog(const std::string& strHome) {
    std::vector<std::map<std::string, std::string>> entries;
    std::istringstream lines(FileText(strHome + "zentrix-sim-prints.log"));
    std::string strLine;
    while (std::getline(lines, strLine)) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(strLine);
        std::string strField;
        while (std::getline(parts, strField, '\t')) {
            const auto nEq = strField.find('=');
            fields[strField.substr(0, nEq)] = nEq == std::string::npos ? "" : strField.substr(nEq + 1);
        }
        entries.push_back(fields);
    }
    return entries;
}

inline std::string HashText(std::uint64_t nHash) {
    char sz[17];
    std::snprintf(sz, sizeof sz, "%016llx", static_cast<unsigned long long>(nHash));
    return sz;
}

class SimTest : public ::testing::Test {
protected:
    // Settings written to zentrix-sim.ini before the machine loads it; fast by default.
    virtual std::string IniText() const {
        return "[Print]\nLinesPerSecond=1000000\nPatternSeconds=0.3\n"
               "[Cleaning]\nCleaningSeconds=0.35\n"
               "[Motion]\nMotorTestRunSeconds=0.01\nLengthTestSeconds=0.01\n";
    }

    void SetUp() override {
        char szTemplate[] = "/tmp/zentrix-test-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_strHome = std::string(szTemplate) + "/";
        WriteFile(m_strHome + "zentrix-sim.ini", IniText());
        setenv("ZENTRIX_SIM_HOME", m_strHome.c_str(), 1);
        ZxSimReload();
    }

    void TearDown() override {
        ZxSimReset();
        std::error_code ec;
        std::filesystem::remove_all(m_strHome, ec);
    }

    std::string WriteJob(const TestJob& job, const std::string& strName = "job.prn") {
        const std::string strPath = m_strHome + strName;
        WriteFile(strPath, job.FileBytes());
        return strPath;
    }

    std::string m_strHome;
};
