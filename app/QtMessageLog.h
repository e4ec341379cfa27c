#pragma once
// Qt's own messages (warnings of its platform plugins, QStandardPaths, ...) as log lines of the
// console, on stderr and in the log file alike, instead of Qt's bare text.
// Install before the application object exists, so that its first messages are caught too.
void SendQtMessagesToLog();
