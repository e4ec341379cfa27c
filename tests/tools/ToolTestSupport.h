#pragma once
// Shared by the tool tests: a private temporary folder and running a built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "PrnHeader.h"

extern char** environ;

struct ToolRun {
    // Stays -1 when the program could not be started.
    int nExitCode = -1;
    std::string strOut;
    std::string strErr;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& strBytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(strBytes.data(), std::streamsize(strBytes.size()));
}

// Starts bin/<program> with the arguments, its stdout and stderr going to the files given.
inline pid_t StartTool(const std::string& strProgram, const std::vector<std::string>& args,
                       const std::string& strOut, const std::string& strErr) {
    const std::string strExe = std::string(VANTREL_BIN_DIR) + "/" + strProgram;
    std::vector<std::string> all{strExe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : all)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int nSpawn = posix_spawn(&pid, strExe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(nSpawn, 0) << "cannot start " << strExe;
    return nSpawn == 0 ? pid : -1;
}

// Waits for a program StartTool started: its exit code, or 128 + the signal that ended it.
inline int WaitForTool(pid_t pid) {
    int nStatus = 0;
    while (::waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}

// Runs bin/<program> to its end; stdout and stderr are collected through files in dir.
inline ToolRun RunTool(const std::filesystem::path& dir, const std::string& strProgram,
                       const std::vector<std::string>& args) {
    const std::string strOut = (dir / ".stdout").string(), strErr = (dir / ".stderr").string();
    ToolRun run;
    const pid_t pid = StartTool(strProgram, args, strOut, strErr);
    if (pid < 0)
        return run;
    run.nExitCode = WaitForTool(pid);
    run.strOut = ReadFileBytes(strOut);
    run.strErr = ReadFileBytes(strErr);
    std::filesystem::remove(strOut);
    std::filesystem::remove(strErr);
    return run;
}

class CToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so it needs a string it can change.
        std::string strTemplate = (std::filesystem::temp_directory_path() / "vantrel-tools-XXXXXX").string();
        ASSERT_NE(::mkdtemp(strTemplate.data()), nullptr);
        m_dir = strTemplate;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path Path(const std::string& strName) const { return m_dir / strName; }

    // Runs bin/<program> with the arguments; stdout and stderr are collected through files.
    ToolRun Run(const std::string& strProgram, const std::vector<std::string>& args) const {
        return RunTool(m_dir, strProgram, args);
    }

    // Files in the folder, the collected output excluded: shows left-over temporary files.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        // The directory order is unspecified; sorting lets tests compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_dir;
};

// A job file written directly: header, then every raster byte from fnByte(index).
template <class Fn> inline std::string MakeJobBytes(const PRNHEADER& header, Fn fnByte) {
    std::string bytes(kPrnHeaderSize, '\0');
    EncodePrnHeader(header, reinterpret_cast<unsigned char*>(bytes.data()));
    // The first factor is widened so that the product is computed in 64 bits.
    const std::int64_t nRaster = std::int64_t(header.nBytesPerLine) * header.nColors * header.nLines;
    bytes.reserve(bytes.size() + std::size_t(nRaster));
    for (std::int64_t i = 0; i < nRaster; ++i)
        bytes.push_back(char(fnByte(i)));
    return bytes;
}

inline PRNHEADER MakeHeader(int nWidth, int nLines, int nColors, int nBytesPerLine = 0) {
    PRNHEADER h;
    h.dwMagic = kPrnMark5555;
    h.nXDpi = 720;
    h.nYDpi = 720;
    h.nWidthPixels = nWidth;
    h.nLines = nLines;
    h.nColors = nColors;
    // Without a given length, bits are rounded up to whole bytes: 100 pixels take (100 + 7) / 8 =
    // 13.
    h.nBytesPerLine = nBytesPerLine > 0 ? nBytesPerLine : (nWidth + 7) / 8;
    return h;
}
