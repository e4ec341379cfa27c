#pragma once
// The configuration archive of Orbisk without a window: the folders ConfigData/ and TextData/ of
// the tool's home, the path store "aaa", the archives and their description files. The window
// (COrbiskDlg) keeps the list and asks the questions; this class does the file work and says
// whether it worked.
#include <ctime>
#include <string>
#include <vector>

#include "Result.h"

// The three fields of a description file: stamp "#t" stamp "#t" text.
struct DescriptionFields {
    std::string strStored;
    std::string strModified;
    std::string strText; // line breaks as CR LF, as in the file
    bool operator==(const DescriptionFields&) const = default;
};

// The placeholder of an archive dropped in by hand: the text and its zero byte.
std::string ManualPlaceholderBytes();

// Splits a description file. Without separators the whole content is the text; a leading
// placeholder with its zero byte, as older files may have, is skipped.
DescriptionFields ParseDescription(const std::string& strContent);
std::string ComposeDescription(const DescriptionFields& fields);

// "储存时间..." / "修改时间..." with the local time of tNow.
std::string StoredStamp(std::time_t tNow);
std::string ModifiedStamp(std::time_t tNow);

// What the description dialog shows when it opens on strPath. A file of 40 bytes or fewer
// (new, empty, or the placeholder) is replaced at once by a complete description with two stamps
// of tNow and "请添加描述". Of a longer file the stored stamp and the text are kept and the
// modified stamp is that of tNow.
Result<DescriptionFields> OpenDescriptionForEdit(const std::string& strPath, std::time_t tNow);
// "确定" of the description dialog: the file is replaced whole by the stored stamp, the modified
// stamp of tNow and the text.
Status SaveDescription(const std::string& strPath, const std::string& strStored, const std::string& strText,
                       std::time_t tNow);

// CR LF in files, LF in edit controls.
std::string ToFileLineBreaks(const std::string& strText);
std::string FromFileLineBreaks(const std::string& strText);

class COrbiskArchive {
public:
    // Works out the folders below strToolDir, creates ConfigData/ and TextData/ when missing and
    // reads the path store (writing the default target into a new or empty one).
    void Open(const std::string& strToolDir);

    // Archive names (files ending in ".ini"), sorted by name without regard to case.
    std::vector<std::string> ListArchives() const;
    std::string DescriptionFileFor(const std::string& strName) const;

    // The panel of the main window for one archive. A description file shorter than 40 bytes is
    // made the placeholder. Fails when the file cannot be read or written.
    Result<DescriptionFields> ShowArchiveDescription(const std::string& strName) const;

    // Copies strSource into the archive folder under its own name, else "0" + name, "1" + name...
    // and returns the archive's name. The copy appears whole or not at all.
    Result<std::string> Import(const std::string& strSource) const;
    // Replaces the target configuration (or the tool folder's config.ini) by the archive, after
    // deleting the companion file "config--" beside it.
    Status Export(const std::string& strName, bool bUseToolFolder) const;
    Status OverwriteArchive(const std::string& strName, const std::string& strSource) const;
    // Deletes the archive and its description file. A file already gone is no failure.
    Status DeleteArchive(const std::string& strName) const;

    // A chosen target: remembered in the path store (the path text alone).
    Status SetTargetConfig(const std::string& strPath);
    // No target chosen and none known: the tool folder's config.ini, not stored.
    void UseToolFolderTarget();

    const std::string& ToolDir() const { return m_strToolDir; }
    const std::string& ConfigDir() const { return m_strConfigDir; }
    const std::string& TextDir() const { return m_strTextDir; }
    const std::string& PathStore() const { return m_strPathStore; }
    const std::string& TargetConfig() const { return m_strTargetConfig; }
    const std::string& TargetCompanion() const { return m_strTargetCompanion; }

private:
    std::string m_strToolDir;
    std::string m_strConfigDir;
    std::string m_strTextDir;
    std::string m_strPathStore;
    std::string m_strTargetConfig;
    std::string m_strTargetCompanion;
};
