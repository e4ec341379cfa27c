#include "OrbiskStrings.h"

#include <iterator>

namespace {

struct StringEntry {
    EOrbiskString nId;
    const char* pszText;
};

constexpr StringEntry g_aStrings[] = {
    {IDS_ABOUTBOX, "关于 Orbisk(&A)..."},
    {IDS_MAIN_TITLE, "配置管理器"},
    {IDS_GROUP_STATE, "状态及描述"},
    {IDS_GROUP_PATH, "路径"},
    {IDS_GROUP_ACTIONS, "操作"},
    {IDS_GROUP_CONVERTER, "校准图转换小工具4C->8C"},
    {IDS_CHOOSE_SOFTWARE_PATH, "选择软件路径"},
    {IDS_USE_TOOL_FOLDER, "使用工具所在目录"},
    {IDS_IMPORT, "导入"},
    {IDS_EXPORT, "导出"},
    {IDS_OVERWRITE, "覆盖文件"},
    {IDS_EDIT_DESCRIPTION, "修改描述"},
    {IDS_DELETE_ARCHIVE, "删除存档"},
    {IDS_SELECT_SOURCE, "选择"},
    {IDS_CONVERT, "转换"},
    {IDS_SELECT_ITEM_FIRST, "请在列表中选择一个文件"},
    {IDS_CONFIRM_DELETE_PREFIX, "确认删除"},
    {IDS_CONFIRM_DELETE_SUFFIX, "?"},
    {IDS_CONFIRM_EXPORT_PREFIX, "确认使用"},
    {IDS_CONFIRM_EXPORT_SUFFIX, "替换原来配置文件?"},
    {IDS_ABOUT_TITLE, "关于 Orbisk"},
    {IDS_ABOUT_TEXT, "Orbisk，1.0 版"},
    {IDS_OK, "确定"},
    {IDS_CANCEL, "取消"},
    {IDS_DESCRIPTION_TITLE, "描述"},
    {IDS_DESCRIPTION_LABEL, "描述"},
    {IDS_STORED_STAMP_FORMAT, "储存时间%d年%d月%d日%d : %d : %d"},
    {IDS_MODIFIED_STAMP_FORMAT, "修改时间%d年%d月%d日%d : %d : %d"},
    {IDS_NEW_DESCRIPTION, "请添加描述"},
    {IDS_MANUAL_PLACEHOLDER, "手动添加后请设置描述"},
    {IDS_INI_FILTER, "Ini File(*.ini);;All File(*)"},
    {IDS_PRN_FILTER, "Prn File(*.prn);;Prt File(*.prt);;All File(*)"},
    {IDS_CONVERT_DONE, "转换完成!"},
    {IDS_SOURCE_UNREADABLE, "文件不存在或者被占用!"},
    {IDS_FORMAT_UNKNOWN, "文件格式无法解析"},
    {IDS_NOT_FOUR_COLOUR, "源文件不是4色文件，无法转换"},
    {IDS_PRT_WIDTH_ZERO, "文件头中的图像宽度为0，无法转换"},
    {IDS_BAD_HEADER_VALUES, "文件头中的数值无效，无法转换"},
    {IDS_SOURCE_TOO_SHORT, "源文件比文件头标明的数据短，文件不完整，无法转换"},
    {IDS_OUTPUT_IS_SOURCE, "输出文件不能是源文件本身，请选择另一个输出文件"},
    {IDS_OUTPUT_FAILED, "无法写入输出文件，原有文件未改动："},
    {IDS_READ_FAILED, "读取源文件失败："},
    {IDS_CONVERT_CANCELLED, "转换已取消，输出文件未改动"},
    {IDS_CONVERT_SOURCE_LABEL, "源文件："},
    {IDS_CONVERT_SAVING, "%p% 正在保存到磁盘..."},
    {IDS_EXPORT_FAILED, "导出失败，原来的配置文件未改动："},
    {IDS_IMPORT_FAILED, "导入失败："},
    {IDS_OVERWRITE_FAILED, "覆盖失败，存档未改动："},
    {IDS_DELETE_FAILED, "删除存档失败："},
    {IDS_DESCRIPTION_SAVE_FAILED, "描述保存失败："},
    {IDS_PATH_STORE_FAILED, "软件路径保存失败："},
    {IDS_ERROR_TITLE, "Orbisk"},
    {IDS_CLI_DESCRIPTION, "Orbisk: configuration archive manager and 4C->8C calibration file converter"},
    {IDS_CLI_HOME, "Folder holding ConfigData/ and TextData/ (default ~/.local/share/orbisk/)."},
    {IDS_CLI_CONVERT,
     "Convert the 4-colour job file SOURCE into the 8-colour file OUTPUT, without a window."},
    {IDS_CLI_CONVERT_USAGE, "usage: orbisk --convert SOURCE OUTPUT"},
};

} // namespace

const char* OrbiskText(EOrbiskString nId) {
    for (const StringEntry& entry : g_aStrings)
        if (entry.nId == nId)
            return entry.pszText;
    return "";
}
