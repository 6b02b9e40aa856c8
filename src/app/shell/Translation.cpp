#include "app/shell/Translation.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include <mutex>

namespace {

constexpr const char* kCatalog = "dendrix";

// Installed, the program lies in bin/ beside share/locale; built, in
// build/src/app/ (and the tests in build/tests/gui/) two folders under
// build/share/locale.
void AddCatalogFolders() {
  const wxString programFolder = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
  for (const char* relative : {"/../share/locale", "/../../share/locale"}) {
    wxFileName folder = wxFileName::DirName(programFolder + relative);
    folder.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(folder.GetPath());
  }
}

}  // namespace

wxString Tr(const char* text) { return wxGetTranslation(wxString::FromUTF8(text)); }

bool IsEnglishLocale(const wxString& locale) {
  return locale == "en" || (locale.StartsWith("en") && wxString("_.@").Contains(locale.Mid(2, 1)));
}

void ChooseLanguage() {
  wxString locale;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (wxGetEnv(variable, &locale) && !locale.empty()) break;
  }
  if (!IsEnglishLocale(locale)) {
    wxTranslations::Set(nullptr);
    return;
  }
  static std::once_flag foldersAdded;
  std::call_once(foldersAdded, AddCatalogFolders);
  auto* translations = new wxTranslations();
  translations->SetLanguage(wxLANGUAGE_ENGLISH);
  // The texts are written in Japanese (and English); the catalog gives them
  // all in English.
  translations->AddCatalog(kCatalog, wxLANGUAGE_JAPANESE);
  wxTranslations::Set(translations);
}
