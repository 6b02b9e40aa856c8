#pragma once

#include <wx/string.h>

// The program's own texts in the user's language. They are written in the
// program's sources as they have always stood (Japanese menus, English
// messages); an English catalog (gettext, domain "dendrix") gives them in
// English to a user whose locale is English.

// One of the program's texts (UTF-8) as the chosen catalog gives it, or as
// it stands.
wxString Tr(const char* text);

// Whether a locale name (as LC_ALL, LC_MESSAGES or LANG give it) is
// English: "en", or "en" followed by "_", "." or "@".
bool IsEnglishLocale(const wxString& locale);

// Chooses the English catalog when the locale that decides the messages'
// language (LC_ALL, else LC_MESSAGES, else LANG, the first one set) is
// English, and no catalog otherwise ("C" too). The catalog is looked for
// under share/locale beside the program's folder, where it is installed,
// and where the build leaves it.
void ChooseLanguage();
