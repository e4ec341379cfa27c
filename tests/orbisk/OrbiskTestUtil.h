/*
 * Gives the tests a throwaway folder under /tmp and moves whole files between disk and
 * std::string, so expectations can compare plain bytes. A CTempDir builds the paths that the free
 * functions take. PutLe32 and GetLe32 patch and read header fields inside such byte strings.
 */
#pragma once
// Small helpers for the Orbisk tests: a temporary folder and whole-file access.
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FileUtil.h"

class CTempDir {
public:
    CTempDir() {
        char szTemplate[] = "/tmp/orbisk-test-XXXXXX";
        // The trailing slash lets operator/ join by plain concatenation; Path() carries it too.
        m_strPath = std::string(mkdtemp(szTemplate)) + "/";
    }
    ~CTempDir() { (void)DeleteFolderTree(m_strPath); }
    const std::string& Path() const { return m_strPath; }
    std::string operator/(const std::string& strName) const { return m_strPath + strName; }

private:
    std::string m_strPath;
};

inline void WriteBytes(const std::string& strPath, const std::string& strBytes) {
    std::ofstream(strPath, std::ios::binary) << strBytes;
}

inline std::string ReadBytes(const std::string& strPath) {
    // A file that cannot be opened yields an empty string, not an error.
    std::ifstream file(strPath, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

inline bool FileExists(const std::string& strPath) {
    return std::ifstream(strPath).good();
}

inline std::vector<std::string> FolderEntries(const std::string& strFolder) {
    std::vector<std::string> names;
    if (DIR* pDir = opendir(strFolder.c_str())) {
        while (const dirent* pEntry = readdir(pDir))
            if (std::string(pEntry->d_name) != "." && std::string(pEntry->d_name) != "..")
                names.push_back(pEntry->d_name);
        closedir(pDir);
    }
    return names;
}

// Overwrites four existing bytes, lowest first, so 0x5555 becomes 55 55 00 00. The string must
// already reach past nOffset + 3.
inline void PutLe32(std::string& strBytes, std::size_t nOffset, std::int32_t nValue) {
    for (int i = 0; i < 4; ++i)
        strBytes[nOffset + i] = char((std::uint32_t(nValue) >> (8 * i)) & 0xFF);
}

inline std::int32_t GetLe32(const std::string& strBytes, std::size_t nOffset) {
    std::uint32_t v = 0;
    // The step through uint8_t stops a byte such as 0x80 from sign-extending into the higher bits.
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(strBytes[nOffset + i])) << (8 * i);
    return std::int32_t(v);
}
