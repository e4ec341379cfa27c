/*
 * Holds the rules behind the network print settings, apart from any window: reading and writing
 * the profile section, the pass lists per printer type, the checks of typed numbers and the
 * handling of the spool folder. Nothing is kept between calls; settings travel in an
 * SNetPrintSettings and failures come back as a Status or Result. The spool path is stored with
 * its last folder, while the edit field shows the parent, and two functions convert between them.
 * Emptying the spool deletes folders, so it tests the path in several steps before it removes
 * anything.
 */
#include "NetPrintSettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <QCoreApplication>

#include "FileUtil.h"
#include "SettingsStore.h"

namespace fs = std::filesystem;

namespace {
// The dialog shows these messages as they come; they are in the language shown.
std::string Tr(const char* pszChinese) {
    // The context must match the one in the QT_TRANSLATE_NOOP marks below, or the lookup returns
    // the Chinese source text.
    return QCoreApplication::translate("NetPrintSettings", pszChinese).toStdString();
}
} // namespace

// Both the pass lists and the rule that picks an entry depend on this group, so moving a type
// changes the two together. A type in neither table, other than 12, falls to kOther.
EPrinterGroup PrinterGroupOf(int nType) {
    static constexpr int kGroupA[] = {38, 40, 41, 42, 45, 46, 47, 54};
    static constexpr int kGroupB[] = {7, 10, 11, 13, 14, 22, 26, 27, 34, 36};
    if (std::find(std::begin(kGroupA), std::end(kGroupA), nType) != std::end(kGroupA))
        return EPrinterGroup::kGroupA;
    if (std::find(std::begin(kGroupB), std::end(kGroupB), nType) != std::end(kGroupB))
        return EPrinterGroup::kGroupB;
    return nType == 12 ? EPrinterGroup::kType12 : EPrinterGroup::kOther;
}

namespace {
// Multiples of nStep up to nLast, so Steps(6, 24) is 6, 12, 18, 24. The step must be positive, or
// the loop would not reach its end.
std::vector<int> Steps(int nStep, int nLast) {
    std::vector<int> v;
    for (int n = nStep; n <= nLast; n += nStep)
        v.push_back(n);
    return v;
}
// Step s of each list in the selection rule, and the group's factor f.
constexpr int kListStep[kPassListCount] = {2, 3, 4, 6, 8};
} // namespace

std::array<SPassList, kPassListCount> BuildPassLists(int nPrinterType) {
    std::array<SPassList, kPassListCount> lists;
    lists[0].strLabel = "360DPI:";
    lists[1].strLabel = "540DPI:";
    lists[2].strLabel = "720DPI:";
    lists[3].strLabel = "1080DPI";
    lists[4].strLabel = "1440DPI";
    switch (PrinterGroupOf(nPrinterType)) {
    case EPrinterGroup::kGroupA:
        lists[0] = {"300DPI", true, Steps(1, 7)};
        lists[1] = {"600DPI", true, Steps(2, 12)};
        lists[2] = {"900DPI", true, Steps(3, 15)};
        lists[3] = {"1200DPI", true, Steps(4, 16)};
        // Hidden, but still filled, so an index into the list stays meaningful.
        lists[4].bVisible = false;
        lists[4].entries = {8, 16};
        break;
    case EPrinterGroup::kGroupB:
        lists[0].entries = Steps(1, 16);
        lists[1].entries = Steps(3, 15);
        lists[1].bVisible = false;
        lists[2].entries = Steps(2, 16);
        lists[3].entries = Steps(3, 12);
        lists[4].entries = Steps(4, 16);
        break;
    // These steps are kListStep times 2, the factor SelectPassIndex uses for this group. A step
    // changed in only one of the two places would select a different entry.
    case EPrinterGroup::kType12:
        lists[0].entries = Steps(4, 24);
        lists[1].entries = Steps(6, 24);
        lists[2].entries = Steps(8, 24);
        lists[3].entries = Steps(12, 24);
        lists[4].entries = Steps(16, 32);
        break;
    case EPrinterGroup::kOther:
        lists[0].entries = Steps(2, 12);
        lists[1].entries = Steps(3, 15);
        lists[2].entries = Steps(4, 16);
        lists[3].entries = Steps(6, 12);
        lists[4].entries = Steps(8, 16);
        break;
    }
    return lists;
}

// Turns a stored pass count into an index. Group A looks for the exact count and the other groups
// calculate the position. 0 is also the answer for an empty list, a bad list number or an unknown
// count, so it does not prove that an entry exists.
int SelectPassIndex(int nPrinterType, int nList, int c, const std::vector<int>& entries) {
    if (entries.empty() || nList < 0 || nList >= kPassListCount)
        return 0;
    const EPrinterGroup group = PrinterGroupOf(nPrinterType);
    if (group == EPrinterGroup::kGroupA) {
        const auto it = std::find(entries.begin(), entries.end(), c);
        return it == entries.end() ? 0 : int(it - entries.begin());
    }
    if (c <= 0)
        return 0;
    const double f = group == EPrinterGroup::kGroupB ? 0.5 : group == EPrinterGroup::kType12 ? 2.0 : 1.0;
    // Type 12, list 1 has the step 2 * 3 = 6: a count of 18 gives 18 / 6 - 1 = 2, the entry 18. 20
    // gives 2.33, cut to 2, so it takes the lower entry; 100 gives 15, held to the last index, 3.
    const double dIndex = std::trunc(c / (f * kListStep[nList]) - 1);
    // A count beyond the list (an edited profile) takes its last entry rather than none.
    return int(std::clamp(dIndex, 0.0, double(entries.size() - 1)));
}

SNetPrintSettings ReadNetPrintSettings(const CIniFile& profile, const std::string& strHome) {
    SNetPrintSettings s;
    const char* pszSection = settings::kSetupNetFile;
    // A missing key and a stored 0 both read as 0 and take the default. Ranges are checked on
    // typed text, in CheckPortText and CheckCopiesText, not here.
    s.nTcpPort = profile.GetInt(pszSection, settings::kTcpPort.pszKey, 0);
    if (s.nTcpPort == 0)
        s.nTcpPort = 9100;
    s.nCopies = profile.GetInt(pszSection, settings::kPrintCount.pszKey, 0);
    if (s.nCopies == 0)
        s.nCopies = 1;
    s.bDeleteAfterPrint = profile.GetInt(pszSection, settings::kDeleteFile.pszKey, 0) != 0;
    // Whichever way it is found, the path leaves here ending in a slash. An empty entry means the
    // folder spool/ under the home.
    s.strSpoolPath = profile.GetString(pszSection, settings::kBufPath, "");
    if (s.strSpoolPath.empty()) {
        s.strSpoolPath = strHome;
        if (s.strSpoolPath.empty() || s.strSpoolPath.back() != '/')
            s.strSpoolPath += '/';
        s.strSpoolPath += "spool/";
    } else if (s.strSpoolPath.back() != '/') {
        s.strSpoolPath += '/';
    }
    for (int i = 0; i < kPassListCount; ++i)
        s.nPasses[i] = profile.GetInt(pszSection, settings::kDpiPasses[i].pszKey, 0);
    s.bShowInkDialog = profile.GetInt(pszSection, settings::kDisplayDlg.pszKey, 0) != 0;
    return s;
}

// Writes the same keys that ReadNetPrintSettings reads, in a single WriteStrings call. An empty
// spool path is stored as it is and becomes the default folder at the next read.
Status WriteNetPrintSettings(CIniFile& profile, const SNetPrintSettings& s) {
    std::vector<std::pair<std::string, std::string>> values = {
        {settings::kTcpPort.pszKey, std::to_string(s.nTcpPort)},
        {settings::kPrintCount.pszKey, std::to_string(s.nCopies)},
        {settings::kDeleteFile.pszKey, s.bDeleteAfterPrint ? "1" : "0"},
        {settings::kBufPath, s.strSpoolPath},
    };
    for (int i = 0; i < kPassListCount; ++i)
        values.emplace_back(settings::kDpiPasses[i].pszKey, std::to_string(s.nPasses[i]));
    values.emplace_back(settings::kDisplayDlg.pszKey, s.bShowInkDialog ? "1" : "0");
    return profile.WriteStrings(settings::kSetupNetFile, values);
}

namespace {
// Stops at one character, so the root "/" survives.
std::string WithoutTrailingSlashes(std::string str) {
    while (str.size() > 1 && str.back() == '/')
        str.pop_back();
    return str;
}
// Any letter case matches. The cast is needed because tolower is undefined for negative char
// values, which bytes of UTF-8 names can be.
bool IsSpoolName(std::string_view name) {
    if (name.size() != 5)
        return false;
    for (std::size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != "spool"[i])
            return false;
    return true;
}
} // namespace

// Drops the last folder for display: "/data/spool/" shows as "/data/". A single relative name has
// no parent to show and stays, with a slash.
std::string SpoolFieldText(const std::string& strSpoolPath) {
    const std::string str = WithoutTrailingSlashes(strSpoolPath);
    const auto nSlash = str.find_last_of('/');
    if (nSlash == std::string::npos)
        return str.empty() ? std::string() : str + "/";
    return str.substr(0, nSlash + 1);
}

// Adds the spool folder unless the text already ends in one: "/data" becomes "/data/spool/", while
// "/data/Spool" only gains its slash. Empty stays empty, which CreateSpoolFolder refuses.
std::string SpoolPathFromField(const std::string& strField) {
    if (strField.empty())
        return {};
    std::string str = strField;
    if (str.back() != '/')
        str += '/';
    const std::string strBare = WithoutTrailingSlashes(str);
    const auto nSlash = strBare.find_last_of('/');
    const std::string strLast = nSlash == std::string::npos ? strBare : strBare.substr(nSlash + 1);
    if (!IsSpoolName(strLast))
        str += "spool/";
    return str;
}

Status CreateSpoolFolder(const std::string& strSpoolPath) {
    if (strSpoolPath.empty())
        return Status::Fail("no spool folder given");
    std::error_code ec;
    fs::create_directories(fs::path(strSpoolPath), ec);
    // create_directories returns false for a folder that already exists, so its result says
    // little; whether a folder is there afterwards decides.
    if (ec || !fs::is_directory(fs::path(strSpoolPath), ec))
        return Status::Fail("cannot create the folder " + strSpoolPath);
    return Status::Ok();
}

int SpoolFreeMB(const std::string& strSpoolPath) {
    fs::path path(strSpoolPath.empty() ? std::string(".") : strSpoolPath);
    std::error_code ec;
    // The folder may not exist yet, so the nearest existing parent is measured: "/data/new/spool/"
    // climbs to "/data" if only that exists. The root is its own parent, which ends the climb.
    while (!fs::exists(path, ec) && path.has_parent_path() && path.parent_path() != path)
        path = path.parent_path();
    const fs::space_info info = fs::space(path, ec);
    if (ec)
        return 0;
    const std::uintmax_t nMB = info.available / (1024 * 1024);
    return int(std::min<std::uintmax_t>(nMB, std::uintmax_t(INT32_MAX)));
}

namespace {
// Accepts a whole number with spaces around it and nothing else: "12a" stops before the end and a
// number too large for long long sets ec. from_chars takes no leading plus sign.
bool ParseWhole(const std::string& strText, long long& nValue) {
    std::string_view sv(strText);
    while (!sv.empty() && sv.front() == ' ')
        sv.remove_prefix(1);
    while (!sv.empty() && sv.back() == ' ')
        sv.remove_suffix(1);
    if (sv.empty())
        return false;
    const auto [p, ec] = std::from_chars(sv.data(), sv.data() + sv.size(), nValue);
    return ec == std::errc() && p == sv.data() + sv.size();
}
} // namespace

// nPort is written only on success, so the caller keeps its old value after a refusal.
Status CheckPortText(const std::string& strText, int& nPort) {
    long long n = 0;
    if (!ParseWhole(strText, n) || n < 1 || n > 65535)
        return Status::Fail(
            Tr(QT_TRANSLATE_NOOP("NetPrintSettings", "请输入一个介于 1 和 65535 之间的端口号。")));
    nPort = int(n);
    return Status::Ok();
}

Status CheckCopiesText(const std::string& strText, int& nCopies) {
    long long n = 0;
    if (!ParseWhole(strText, n) || n < 1 || n > 100)
        return Status::Fail(
            Tr(QT_TRANSLATE_NOOP("NetPrintSettings", "请输入一个介于 1 和 100 之间的整数。")));
    nCopies = int(n);
    return Status::Ok();
}

namespace {
Result<int> SpoolRefused(const char* pszChinese, const std::string& strSpoolPath) {
    return Result<int>::Fail(Tr(pszChinese) + strSpoolPath);
}
} // namespace

Result<int> EmptySpoolFolder(const std::string& strSpoolPath, const std::string& strHome) {
    // The slashes must go before lstat: with a trailing slash it would follow a link, while the
    // bare name shows the link itself, which the folder test then refuses.
    const std::string strBare = WithoutTrailingSlashes(strSpoolPath);
    if (strBare.empty() || strBare.front() != '/' || strBare == "/")
        return SpoolRefused(QT_TRANSLATE_NOOP("NetPrintSettings", "缓冲区路径无效："), strSpoolPath);
    struct stat st {};
    if (::lstat(strBare.c_str(), &st) != 0)
        return 0; // nothing there to empty
    if (!S_ISDIR(st.st_mode))
        return SpoolRefused(QT_TRANSLATE_NOOP("NetPrintSettings", "缓冲区路径不是文件夹："), strSpoolPath);
    std::error_code ec;
    // Resolves "..", and links further up the path, so the name and home tests below judge the
    // real folder.
    const fs::path spool = fs::canonical(fs::path(strBare), ec);
    if (ec)
        return SpoolRefused(QT_TRANSLATE_NOOP("NetPrintSettings", "缓冲区路径无效："), strSpoolPath);
    if (spool == spool.root_path() || !IsSpoolName(spool.filename().string()))
        return SpoolRefused(QT_TRANSLATE_NOOP("NetPrintSettings", "缓冲区路径不是缓冲区文件夹："),
                            strSpoolPath);
    if (!strHome.empty()) {
        const fs::path home = fs::weakly_canonical(fs::path(strHome), ec);
        if (!ec) {
            // The spool folder must not be the home or hold it.
            auto itS = spool.begin(), itH = home.begin();
            // Compares whole path components, so "/opt/spool" does not count as holding
            // "/opt/spool2". If the spool path runs out first, it is the home or a parent of it:
            // "/opt/spool" is refused for the home "/opt/spool/app", while "/opt/app/spool" passes
            // for "/opt/app".
            while (itS != spool.end() && itH != home.end() && *itS == *itH)
                ++itS, ++itH;
            if (itS == spool.end() || (itS->empty() && std::next(itS) == spool.end()))
                return SpoolRefused(QT_TRANSLATE_NOOP("NetPrintSettings", "缓冲区路径包含程序文件夹："),
                                    strSpoolPath);
        }
    }
    int nRemoved = 0;
    for (fs::directory_iterator it(spool, ec), end; !ec && it != end; it.increment(ec)) {
        // Job folders only: links are never followed, loose files are not ours to judge.
        if (it->is_symlink(ec) || !it->is_directory(ec))
            continue;
        // A folder whose deletion fails is left out of the count, and the loop goes on with the
        // next.
        if (DeleteFolderTree(it->path().string()))
            ++nRemoved;
    }
    return nRemoved;
}
