#pragma once

#include <wx/string.h>

class wxWindow;

// File > Export: asks for a file name (the dialog suggests suggestedPath) and
// writes the mesh of the tree that the tree pane shows then, in the format
// that the name's extension gives. The export runs on a thread of its own;
// one that takes more than a moment shows a progress dialog whose Cancel
// stops it, leaving no file. Failures
// are reported in a message box; a tree without triangles is reported
// before anything is asked. The document is not changed.
void ExportTree(wxWindow* parent, const wxString& suggestedPath);
