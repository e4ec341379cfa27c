#pragma once
// A temporary home, small job files, and an event loop that runs until a condition holds.
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "JobFixtures.h"
#include "PrnHeader.h"

namespace preview_test {

namespace fs = std::filesystem;

class CTempHome {
public:
    CTempHome() {
        std::string strTemplate = (fs::temp_directory_path() / "vantrel-preview-XXXXXX").string();
        if (::mkdtemp(strTemplate.data()))
            m_dir = strTemplate;
    }
    ~CTempHome() {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    const fs::path& Dir() const { return m_dir; }
    std::string Path(const std::string& strName) const { return (m_dir / strName).string(); }

private:
    fs::path m_dir;
};

// A 180 x 180 dpi job of nBytesPerLine x nLines with every plane filled by the byte pattern.
inline std::string WritePlainJob(const std::string& strPath, int nBytesPerLine, int nLines, int nColors = 4) {
    const PRNHEADER h = MakeHeader(180, 180, nBytesPerLine, nLines, nColors);
    std::string bytes = HeaderBytes(h);
    const auto raster = MakeRaster(std::int64_t(nBytesPerLine) * nColors * nLines);
    bytes.append(reinterpret_cast<const char*>(raster.data()), raster.size());
    WriteBytes(strPath, bytes);
    return strPath;
}

// Runs the window thread's events until fnDone holds; false after a minute (a hang, not slowness).
inline bool PumpUntil(const std::function<bool()>& fnDone) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() > tEnd)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace preview_test
