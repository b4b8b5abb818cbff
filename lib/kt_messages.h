// Numbered messages. The library has built-in German defaults for the
// messages it shows itself; the application's string table replaces them
// by installing a lookup function.
#pragma once

#include <string>

// Text of message id: the installed source's text when it has one, else the
// built-in default, else "Meldung <id>". The pointer stays valid for the
// life of the program (or of the source's own storage).
const char* KT_Message(int id);

// Installs the application's lookup (null removes it). The lookup returns
// null for numbers it does not know; the built-in default is used then.
void KT_SetMessageSource(const char* (*lookup)(int id));

// The message text with its first "%s" replaced by arg and "%%" by "%".
// No printf: a table text can never read arguments that are not there.
std::string KT_FormatMessage(int id, const std::string& arg = std::string());
// The same for a text of the caller's own.
std::string KT_FormatText(const std::string& text, const std::string& arg);

// Message numbers the library uses.
enum KT_MessageId {
    KT_MSG_NO_MEMORY = 1000,       // "Nicht genügend Arbeitsspeicher für diese Operation"
    KT_MSG_NOT_A_DIRECTORY = 2067, // "'%s' ist kein Verzeichnis"
    KT_MSG_OPEN_DOCUMENT = 2642,   // the document could not be opened; %s = file
    KT_MSG_PARAMETER_ERROR = 2804, // "Fehler in Parameterliste: '%s'"
    KT_MSG_NOT_SUPPORTED = 3606,   // "Funktion wird nicht unterstützt"
};
