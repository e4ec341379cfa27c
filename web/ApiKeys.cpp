/*
 * Keeps API keys as hashes in a tab-separated file with a copy in memory, and finds the stored key
 * that a given text hashes to. Refresh loads the file into m_keys when its inode, size or
 * modification time differs from the last look, and Find searches only that copy. Add and Revoke
 * both go through Change, which takes the lock, reads the file afresh, edits the list, writes a
 * replacement and refreshes the copy. The text of a new key leaves only as the result of Add.
 */
#include "ApiKeys.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicOutputFile.h"
#include "FileLock.h"
#include "FileUtil.h"
#include "Log.h"

namespace {

constexpr const char* kFileName = "api-keys.tsv";
constexpr const char* kHeader =
    "# Vantrel API keys: name, role, created, SHA-256 of the key. Change them with\n"
    "# vantrel --add-key / --revoke-key or at the console, not here.\n";

std::string Hex(const ApiKeyHash& hash) {
    return QByteArray(reinterpret_cast<const char*>(hash.data()), qsizetype(hash.size()))
        .toHex()
        .toStdString();
}

std::optional<ApiKeyHash> FromHex(std::string_view str) {
    if (str.size() != 64)
        return std::nullopt;
    const QByteArray text(str.data(), qsizetype(str.size()));
    const QByteArray bytes = QByteArray::fromHex(text);
    // fromHex skips characters that are not hex digits, so the size alone proves little: 63 digits
    // and one 'g' also give 32 bytes, as an odd count is padded. Writing the bytes back and
    // comparing catches that; upper case digits are accepted.
    if (bytes.size() != 32 || bytes.toHex() != text.toLower())
        return std::nullopt;
    ApiKeyHash hash;
    std::memcpy(hash.data(), bytes.constData(), hash.size());
    return hash;
}

// Gives at least one cell, even for an empty line, so a caller may read cells[0] unchecked. Empty
// cells are kept: two tabs in a row give an empty cell between them.
std::vector<std::string> SplitTabs(std::string_view line) {
    std::vector<std::string> cells;
    for (std::size_t nStart = 0;;) {
        const std::size_t nTab = line.find('\t', nStart);
        cells.emplace_back(line.substr(nStart, nTab == std::string_view::npos ? line.npos : nTab - nStart));
        if (nTab == std::string_view::npos)
            return cells;
        nStart = nTab + 1;
    }
}

} // namespace

const char* ApiRoleName(EApiRole eRole) {
    return eRole == EApiRole::Operator ? "operator" : "viewer";
}

// Case matters: "Operator" is no role, and ReadFile leaves out a line that has it.
std::optional<EApiRole> ParseApiRole(std::string_view str) {
    if (str == "viewer")
        return EApiRole::Viewer;
    if (str == "operator")
        return EApiRole::Operator;
    return std::nullopt;
}

std::string CApiKeyStore::PathInHome(const std::string& strHome) {
    return WithTrailingSeparator(strHome) + kFileName;
}

// Add stores this hash and Find compares with it; both take the whole text, the "vk_" in front
// included.
ApiKeyHash CApiKeyStore::HashOf(std::string_view key) {
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(key.data(), qsizetype(key.size())),
                                                       QCryptographicHash::Sha256);
    ApiKeyHash hash;
    std::memcpy(hash.data(), digest.constData(), hash.size());
    return hash;
}

Result<std::string> MakeApiKeyText() {
    unsigned char bytes[32];
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from nDone until all 32 are there.
    for (std::size_t nDone = 0; nDone < sizeof bytes;) {
        const ssize_t n = ::getrandom(bytes + nDone, sizeof bytes - nDone, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Result<std::string>::Fail(std::string("no random bytes from the kernel: ") +
                                             std::strerror(errno));
        nDone += std::size_t(n);
    }
    const QByteArray text = QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes)
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return "vk_" + text.toStdString();
}

// These rules also protect the file's format: a name can hold no tab or line break, and as it
// cannot begin with '#', its line is never skipped as a comment.
Status CApiKeyStore::CheckName(std::string_view strName) {
    auto isAlnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    if (strName.empty() || strName.size() > 64 || !isAlnum(strName[0]))
        return Status::Fail("a key's name is 1 to 64 characters and begins with a letter or digit");
    for (char c : strName)
        if (!isAlnum(c) && c != '.' && c != '_' && c != '-')
            return Status::Fail("a key's name has only letters, digits, '.', '_' and '-'");
    return Status::Ok();
}

void CApiKeyStore::Refresh() {
    struct stat st {};
    if (::stat(m_strPath.c_str(), &st) != 0) {
        m_keys.clear();
        m_nInode = 0;
        // Forgetting the old values makes a file that appears later count as changed, so that it
        // is read.
        m_nSize = m_nModifiedNs = -1;
        return;
    }
    const std::int64_t nModifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    // A replaced file shows by its inode, one edited in place by its size or time.
    if (st.st_ino == m_nInode && st.st_size == m_nSize && nModifiedNs == m_nModifiedNs)
        return;
    Result<std::vector<SApiKey>> keys = ReadFile();
    if (!keys) {
        // Fewer keys is the safe side: nothing is allowed that a key would have allowed.
        LogError("web", "API keys not read: " + keys.Error());
        m_keys.clear();
    } else {
        m_keys = std::move(*keys);
    }
    // These values were taken before the read: a change made during it differs from them and is
    // read next time. They are kept after a failed read too, so the error is not logged again
    // until the file changes.
    m_nInode = st.st_ino;
    m_nSize = st.st_size;
    m_nModifiedNs = nModifiedNs;
}

Result<std::vector<SApiKey>> CApiKeyStore::ReadFile() const {
    std::vector<SApiKey> keys;
    // No file yet means no keys, not an error, so that the first Add can create it.
    if (::access(m_strPath.c_str(), F_OK) != 0 && errno == ENOENT)
        return keys;
    Result<std::string> text = ReadWholeFile(m_strPath);
    if (!text)
        return Result<std::vector<SApiKey>>::Fail(text.Error());
    std::string_view rest = *text;
    int nLine = 0;
    while (!rest.empty()) {
        const std::size_t nEnd = rest.find('\n');
        const std::string_view line = rest.substr(0, nEnd);
        rest = nEnd == std::string_view::npos ? std::string_view() : rest.substr(nEnd + 1);
        ++nLine;
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> cells = SplitTabs(line);
        // Cells after the fourth are ignored. A shorter line leaves role and hash empty and is
        // left out below.
        const std::optional<EApiRole> role = cells.size() >= 4 ? ParseApiRole(cells[1]) : std::nullopt;
        const std::optional<ApiKeyHash> hash = cells.size() >= 4 ? FromHex(cells[3]) : std::nullopt;
        if (!role || !hash || !CheckName(cells[0])) {
            LogWarning("web", m_strPath + " line " + std::to_string(nLine) + " is no key; left out");
            continue;
        }
        keys.push_back({cells[0], *role, cells[2], *hash});
    }
    return keys;
}

std::optional<SApiKey> CApiKeyStore::Find(std::string_view key) const {
    const ApiKeyHash hash = HashOf(key);
    const SApiKey* pFound = nullptr;
    for (const SApiKey& stored : m_keys) {
        // Every byte of every key, without an early end: the time says nothing of the match.
        unsigned nDiffer = 0;
        // OR gathers every differing bit, so nDiffer is 0 only when all 32 bytes agree.
        for (std::size_t i = 0; i < hash.size(); ++i)
            nDiffer |= unsigned(stored.hash[i] ^ hash[i]);
        const bool bSame = nDiffer == 0;
        pFound = bSame ? &stored : pFound;
    }
    // Hands out a copy, which stays valid when a later Refresh replaces m_keys.
    return pFound ? std::optional<SApiKey>(*pFound) : std::nullopt;
}

// The lock is held until the return, from the read to the replacement, so a change by another
// process that takes it is not lost in between. The file is written anew from the list: lines that
// ReadFile skipped, comments among them, are not carried over.
template <class Fn> Status CApiKeyStore::Change(Fn&& fnChange) {
    const CFileLock lock(m_strPath);
    if (!lock.Error().empty())
        return Status::Fail(lock.Error());
    Result<std::vector<SApiKey>> keys = ReadFile();
    if (!keys)
        return Status::Fail(keys.Error());
    // When fnChange fails, nothing has been written and the file stays as it was.
    VTRY(fnChange(*keys));
    std::string strText = kHeader;
    for (const SApiKey& key : *keys)
        strText +=
            key.strName + '\t' + ApiRoleName(key.eRole) + '\t' + key.strCreated + '\t' + Hex(key.hash) + '\n';
    auto file = CAtomicOutputFile::Create(m_strPath, 0);
    if (!file)
        return Status::Fail(file.Error());
    // Only the console's user reads even the hashes.
    if (::fchmod((*file)->Descriptor(), 0600) != 0)
        return Status::Fail("cannot make " + (*file)->TempPath() + " private: " + std::strerror(errno));
    // Written only after the mode is set, so that the hashes are at no moment in a file others can
    // open.
    VTRY((*file)->Write(strText.data(), strText.size()));
    VTRY((*file)->Commit());
    m_nInode = 0; // read again at the next Refresh
    Refresh();
    return Status::Ok();
}

Result<std::string> CApiKeyStore::Add(const std::string& strName, EApiRole eRole) {
    VTRY(CheckName(strName));
    const std::string strKey = VTRY(MakeApiKeyText());
    const QDateTime now = QDateTime::currentDateTime();
    const std::string strCreated =
        now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
    // The name is compared inside Change, under the lock and with the file's current keys, so two
    // processes cannot both add the same one.
    VTRY(Change([&](std::vector<SApiKey>& keys) -> Status {
        for (const SApiKey& key : keys)
            if (key.strName == strName)
                return Status::Fail("there is a key named " + strName + " already; revoke it first");
        keys.push_back({strName, eRole, strCreated, HashOf(strKey)});
        return Status::Ok();
    }));
    return strKey;
}

Status CApiKeyStore::Revoke(const std::string& strName) {
    return Change([&](std::vector<SApiKey>& keys) -> Status {
        // Removes every entry with the name, should an edited file hold several. Failing when
        // there is none keeps the file from being rewritten for nothing.
        if (std::erase_if(keys, [&](const SApiKey& key) { return key.strName == strName; }) == 0)
            return Status::Fail("no key is named " + strName);
        return Status::Ok();
    });
}
