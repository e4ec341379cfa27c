/*
 * Keeps the texts in one constant table and finds them by id with a linear search. A translation
 * is a second list, g_translated, whose entry i belongs to row i of the table; OrbiskText prefers
 * it, while OrbiskSourceText and OrbiskSourceTexts read the table alone. SetOrbiskTranslation
 * rebuilds that list without a lock, and doing so invalidates pointers that OrbiskText handed out
 * from it earlier.
 */
#include "OrbiskStrings.h"

#include <iterator>
#include <vector>

// Marks a text for lupdate (run with -tr-function-alias QT_TRANSLATE_NOOP+=RES_TEXT), so that the
// Chinese text is the source of its translations; the table itself stays plain C++.
#define RES_TEXT(context, text) text

namespace {

// pszText points at a string literal, so it stays valid for the whole run and can be handed out
// without a copy.
struct StringEntry {
    EOrbiskString nId;
    const char* pszText;
};

// An id without a row here yields an empty text, so a new EOrbiskString needs one; the rows need
// not follow the order of the enum. Some texts carry placeholders that a translation has to keep:
// six %d in each stamp format and %p% in IDS_CONVERT_SAVING, which the progress bar fills in.
constexpr StringEntry g_aStrings[] = {
    {IDS_ABOUTBOX, RES_TEXT("OrbiskStrings", "关于 Orbisk(&A)...")},
    {IDS_MAIN_TITLE, RES_TEXT("OrbiskStrings", "配置管理器")},
    {IDS_GROUP_STATE, RES_TEXT("OrbiskStrings", "状态及描述")},
    {IDS_GROUP_PATH, RES_TEXT("OrbiskStrings", "路径")},
    {IDS_GROUP_ACTIONS, RES_TEXT("OrbiskStrings", "操作")},
    {IDS_GROUP_CONVERTER, RES_TEXT("OrbiskStrings", "校准图转换小工具4C->8C")},
    {IDS_CHOOSE_SOFTWARE_PATH, RES_TEXT("OrbiskStrings", "选择软件路径")},
    {IDS_USE_TOOL_FOLDER, RES_TEXT("OrbiskStrings", "使用工具所在目录")},
    {IDS_IMPORT, RES_TEXT("OrbiskStrings", "导入")},
    {IDS_EXPORT, RES_TEXT("OrbiskStrings", "导出")},
    {IDS_OVERWRITE, RES_TEXT("OrbiskStrings", "覆盖文件")},
    {IDS_EDIT_DESCRIPTION, RES_TEXT("OrbiskStrings", "修改描述")},
    {IDS_DELETE_ARCHIVE, RES_TEXT("OrbiskStrings", "删除存档")},
    {IDS_SELECT_SOURCE, RES_TEXT("OrbiskStrings", "选择")},
    {IDS_CONVERT, RES_TEXT("OrbiskStrings", "转换")},
    {IDS_SELECT_ITEM_FIRST, RES_TEXT("OrbiskStrings", "请在列表中选择一个文件")},
    {IDS_CONFIRM_DELETE_PREFIX, RES_TEXT("OrbiskStrings", "确认删除")},
    {IDS_CONFIRM_DELETE_SUFFIX, RES_TEXT("OrbiskStrings", "?")},
    {IDS_CONFIRM_EXPORT_PREFIX, RES_TEXT("OrbiskStrings", "确认使用")},
    {IDS_CONFIRM_EXPORT_SUFFIX, RES_TEXT("OrbiskStrings", "替换原来配置文件?")},
    {IDS_ABOUT_TITLE, RES_TEXT("OrbiskStrings", "关于 Orbisk")},
    {IDS_ABOUT_TEXT, RES_TEXT("OrbiskStrings", "Orbisk，1.0 版")},
    {IDS_OK, RES_TEXT("OrbiskStrings", "确定")},
    {IDS_CANCEL, RES_TEXT("OrbiskStrings", "取消")},
    {IDS_DESCRIPTION_TITLE, RES_TEXT("OrbiskStrings", "描述")},
    {IDS_DESCRIPTION_LABEL, RES_TEXT("OrbiskStrings", "描述")},
    {IDS_STORED_STAMP_FORMAT, RES_TEXT("OrbiskStrings", "储存时间%d年%d月%d日%d : %d : %d")},
    {IDS_MODIFIED_STAMP_FORMAT, RES_TEXT("OrbiskStrings", "修改时间%d年%d月%d日%d : %d : %d")},
    {IDS_NEW_DESCRIPTION, RES_TEXT("OrbiskStrings", "请添加描述")},
    {IDS_MANUAL_PLACEHOLDER, RES_TEXT("OrbiskStrings", "手动添加后请设置描述")},
    {IDS_INI_FILTER, RES_TEXT("OrbiskStrings", "Ini File(*.ini);;All File(*)")},
    {IDS_PRN_FILTER, RES_TEXT("OrbiskStrings", "Prn File(*.prn);;Prt File(*.prt);;All File(*)")},
    {IDS_CONVERT_DONE, RES_TEXT("OrbiskStrings", "转换完成!")},
    {IDS_SOURCE_UNREADABLE, RES_TEXT("OrbiskStrings", "文件不存在或者被占用!")},
    {IDS_FORMAT_UNKNOWN, RES_TEXT("OrbiskStrings", "文件格式无法解析")},
    {IDS_NOT_FOUR_COLOUR, RES_TEXT("OrbiskStrings", "源文件不是4色文件，无法转换")},
    {IDS_PRT_WIDTH_ZERO, RES_TEXT("OrbiskStrings", "文件头中的图像宽度为0，无法转换")},
    {IDS_BAD_HEADER_VALUES, RES_TEXT("OrbiskStrings", "文件头中的数值无效，无法转换")},
    {IDS_SOURCE_TOO_SHORT, RES_TEXT("OrbiskStrings", "源文件比文件头标明的数据短，文件不完整，无法转换")},
    {IDS_OUTPUT_IS_SOURCE, RES_TEXT("OrbiskStrings", "输出文件不能是源文件本身，请选择另一个输出文件")},
    {IDS_OUTPUT_FAILED, RES_TEXT("OrbiskStrings", "无法写入输出文件，原有文件未改动：")},
    {IDS_READ_FAILED, RES_TEXT("OrbiskStrings", "读取源文件失败：")},
    {IDS_CONVERT_CANCELLED, RES_TEXT("OrbiskStrings", "转换已取消，输出文件未改动")},
    {IDS_CONVERT_SOURCE_LABEL, RES_TEXT("OrbiskStrings", "源文件：")},
    {IDS_CONVERT_SAVING, RES_TEXT("OrbiskStrings", "%p% 正在保存到磁盘...")},
    {IDS_EXPORT_FAILED, RES_TEXT("OrbiskStrings", "导出失败，原来的配置文件未改动：")},
    {IDS_IMPORT_FAILED, RES_TEXT("OrbiskStrings", "导入失败：")},
    {IDS_OVERWRITE_FAILED, RES_TEXT("OrbiskStrings", "覆盖失败，存档未改动：")},
    {IDS_DELETE_FAILED, RES_TEXT("OrbiskStrings", "删除存档失败：")},
    {IDS_DESCRIPTION_SAVE_FAILED, RES_TEXT("OrbiskStrings", "描述保存失败：")},
    {IDS_PATH_STORE_FAILED, RES_TEXT("OrbiskStrings", "软件路径保存失败：")},
    {IDS_ERROR_TITLE, RES_TEXT("OrbiskStrings", "Orbisk")},
    {IDS_CLI_DESCRIPTION,
     RES_TEXT("OrbiskStrings",
              "Orbisk: configuration archive manager and 4C->8C calibration file converter")},
    {IDS_CLI_HOME,
     RES_TEXT("OrbiskStrings", "Folder holding ConfigData/ and TextData/ (default ~/.local/share/orbisk/).")},
    {IDS_CLI_CONVERT,
     RES_TEXT("OrbiskStrings",
              "Convert the 4-colour job file SOURCE into the 8-colour file OUTPUT, without a window.")},
    {IDS_CLI_CONVERT_USAGE, RES_TEXT("OrbiskStrings", "usage: orbisk --convert SOURCE OUTPUT")},
};

// The texts of the chosen language, one per entry of g_aStrings; empty while Chinese is shown.
std::vector<std::string> g_translated;

} // namespace

// The pointer is never null. One that comes from g_translated lasts only until the next
// SetOrbiskTranslation, so a caller that keeps the text should copy it.
const char* OrbiskText(EOrbiskString nId) {
    // Counts with an index instead of walking the entries, because i also addresses the matching
    // translation.
    for (std::size_t i = 0; i < std::size(g_aStrings); ++i)
        if (g_aStrings[i].nId == nId) {
            // The first test keeps the index off an empty list while no translation is set. The
            // second falls back row by row: if only row 3 came back empty, that text shows in
            // Chinese and the others stay translated.
            if (!g_translated.empty() && !g_translated[i].empty())
                return g_translated[i].c_str();
            return g_aStrings[i].pszText;
        }
    return "";
}

// Skips g_translated, so the result is the same before and after a change of language.
const char* OrbiskSourceText(EOrbiskString nId) {
    for (const StringEntry& entry : g_aStrings)
        if (entry.nId == nId)
            return entry.pszText;
    return "";
}

void SetOrbiskTranslation(const std::function<std::string(const char*)>& fnTranslate) {
    // Cleared before the test for null, which is how a null function goes back to Chinese.
    g_translated.clear();
    if (!fnTranslate)
        return;
    g_translated.reserve(std::size(g_aStrings));
    // Pushes an entry for each row, even an empty one; skipping one would shift every later
    // translation onto the wrong id. The function is called here and now, not at lookup, so it
    // must already be able to translate.
    for (const StringEntry& entry : g_aStrings)
        g_translated.push_back(fnTranslate(entry.pszText));
}

// The vector is the caller's own, while the pointers in it lead to the table's literals and
// outlive it.
std::vector<std::pair<EOrbiskString, const char*>> OrbiskSourceTexts() {
    std::vector<std::pair<EOrbiskString, const char*>> texts;
    for (const StringEntry& entry : g_aStrings)
        texts.emplace_back(entry.nId, entry.pszText);
    return texts;
}
