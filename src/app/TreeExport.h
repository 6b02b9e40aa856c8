#pragma once

#include <wx/string.h>

#include <functional>

#include "files/MeshExport.h"

class wxWindow;

// File > Export: asks for a file name (the dialog suggests suggestedPath) and
// writes the mesh of the tree that the tree pane shows then, in the format
// that the name's extension gives. The export runs on a thread of its own;
// one that takes more than a moment shows a progress dialog whose Cancel
// stops it, leaving no file. Failures
// are reported in a message box; a tree without triangles is reported
// before anything is asked. The document is not changed.
void ExportTree(wxWindow* parent, const wxString& suggestedPath);

// An export's work, reporting its progress as it goes; what it came to.
using ExportWork = std::function<ExportOutcome(const ExportProgress& progress)>;

// Runs work on a thread of its own. Work that is over at once shows nothing;
// longer work gets the progress dialog, naming fileName, which shows how far
// it has come, takes the user's Cancel to it, lets the program handle its
// events meanwhile and holds every other window off until the work has
// ended.
ExportOutcome RunExport(wxWindow* parent, const wxString& fileName, const ExportWork& work);
