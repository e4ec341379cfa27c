#pragma once
// The C library's own texts (strerror, gai_strerror) in English whatever the locale: they end
// up in log lines and error messages that are written in English, where a Chinese reason in
// an English sentence helps neither the operator nor a search for the message.
//
// Call at the start of main, before any other thread runs. Only the C library's catalogue is
// switched off; every other text domain keeps its translations.
void UseEnglishSystemMessages();
