#pragma once
#include <cstdint>
// File helpers shared by the console and its tools.
#include <string>
#include <string_view>

#include "Result.h"

// Writes the whole content to a temporary file in the same folder, flushes it to disk and
// renames it over strPath, then syncs the folder: a crash leaves the old or the new file.
Status WriteFileAtomically(const std::string& strPath, std::string_view content);

// The folder with one separator at its end ("" stays ""), as paths inside it are made from it.
std::string WithTrailingSeparator(std::string strFolder);

// Appends text to the file (made when missing) in one write and syncs it, so that a record is
// never interleaved or half there after a crash of this process. strHeader goes first when the
// file is empty.
Status AppendSynced(const std::string& strPath, std::string_view text, std::string_view strHeader = {});
// The same without the sync: the record is whole in the file at once for this process and any
// other, and on the disk when its writeback or a later sync takes it.
Status AppendWhole(const std::string& strPath, std::string_view text, std::string_view strHeader = {});

// Reads a whole file; fails when it cannot be opened or read.
Result<std::string> ReadWholeFile(const std::string& strPath);
// Bytes [nFrom, nFrom + n) of an open file, fewer at its end; a failure says strerror's text.
Result<std::string> ReadFileRange(int fd, std::int64_t nFrom, std::size_t n);

// Closes its descriptor when it goes.
class CUniqueFd {
public:
    explicit CUniqueFd(int fd) : m_fd(fd) {}
    ~CUniqueFd();
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Removes a folder with everything below it, depth first. A trailing separator is allowed.
// Entries that resist are left (and so is every folder above them); symbolic links are removed
// as links, never followed. Returns true when the folder itself was removed.
bool DeleteFolderTree(const std::string& strFolder);

// Removes the temporary files that atomic writes left in strFolder (not below it) when the
// process died before renaming them; call it only while no other writer uses the folder.
// Logs each file removed and returns how many there were.
int RemoveStaleTempFiles(const std::string& strFolder);
