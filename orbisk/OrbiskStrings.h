#pragma once
// Orbisk's own string table: every text the tool shows, by id, UTF-8. Plain C++ so that the
// command line and the core report with the same words as the window.
#include <functional>
#include <string>
#include <utility>
#include <vector>

enum EOrbiskString {
    IDS_ABOUTBOX = 101, // system-menu item of the original; here the about button
    IDS_MAIN_TITLE = 200,
    IDS_GROUP_STATE,
    IDS_GROUP_PATH,
    IDS_GROUP_ACTIONS,
    IDS_GROUP_CONVERTER,
    IDS_CHOOSE_SOFTWARE_PATH,
    IDS_USE_TOOL_FOLDER,
    IDS_IMPORT,
    IDS_EXPORT,
    IDS_OVERWRITE,
    IDS_EDIT_DESCRIPTION,
    IDS_DELETE_ARCHIVE,
    IDS_SELECT_SOURCE,
    IDS_CONVERT,
    IDS_SELECT_ITEM_FIRST,
    IDS_CONFIRM_DELETE_PREFIX,
    IDS_CONFIRM_DELETE_SUFFIX,
    IDS_CONFIRM_EXPORT_PREFIX,
    IDS_CONFIRM_EXPORT_SUFFIX,
    IDS_ABOUT_TITLE,
    IDS_ABOUT_TEXT,
    IDS_OK,
    IDS_CANCEL,
    IDS_DESCRIPTION_TITLE,
    IDS_DESCRIPTION_LABEL,
    IDS_STORED_STAMP_FORMAT,
    IDS_MODIFIED_STAMP_FORMAT,
    IDS_NEW_DESCRIPTION,
    IDS_MANUAL_PLACEHOLDER,
    IDS_INI_FILTER,
    IDS_PRN_FILTER,
    // Converter messages.
    IDS_CONVERT_DONE,
    IDS_SOURCE_UNREADABLE,
    IDS_FORMAT_UNKNOWN,
    IDS_NOT_FOUR_COLOUR,
    IDS_PRT_WIDTH_ZERO,
    IDS_BAD_HEADER_VALUES,
    IDS_SOURCE_TOO_SHORT,
    IDS_OUTPUT_IS_SOURCE,
    IDS_OUTPUT_FAILED,
    IDS_READ_FAILED,
    IDS_CONVERT_CANCELLED,
    IDS_CONVERT_SOURCE_LABEL,
    IDS_CONVERT_SAVING,
    // Archive failures that would otherwise pass unseen.
    IDS_EXPORT_FAILED,
    IDS_IMPORT_FAILED,
    IDS_OVERWRITE_FAILED,
    IDS_DELETE_FAILED,
    IDS_DESCRIPTION_SAVE_FAILED,
    IDS_PATH_STORE_FAILED,
    IDS_ERROR_TITLE,
    // Command line.
    IDS_CLI_DESCRIPTION,
    IDS_CLI_HOME,
    IDS_CLI_CONVERT,
    IDS_CLI_CONVERT_USAGE,
};

// The text of an id; an unknown id gives an empty string.
const char* OrbiskText(EOrbiskString nId);
inline std::string OrbiskString(EOrbiskString nId) {
    return OrbiskText(nId);
}

// The Chinese text of an id whatever the language: for bytes that files hold and are read back.
const char* OrbiskSourceText(EOrbiskString nId);
// Shows fnTranslate(chinese) in place of each Chinese text (an empty result keeps it); null goes
// back to Chinese. Called once at start, before any other thread reads the texts.
void SetOrbiskTranslation(const std::function<std::string(const char*)>& fnTranslate);
// Every id with its Chinese text, in table order.
std::vector<std::pair<EOrbiskString, const char*>> OrbiskSourceTexts();
