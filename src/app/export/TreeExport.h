#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

#include "files/MeshExport.h"

class wxFrame;
class wxWindow;

// File > Export: asks for a file name (the dialog suggests suggestedPath; the
// type chosen in its list gives the format) and the export's choices
// (ExportChoicesHook: textures, the user's own, levels of detail, a
// billboard; the last export's at first), and writes the mesh of the tree
// that the tree pane shows then; the billboard's picture is drawn first,
// here, with the tree pane's OpenGL. A texture file that cannot be used is
// reported before anything is written, and the dialog comes back. The
// export runs on threads of their own, at a lower priority than the
// program's; one that takes more than a moment shows a progress dialog
// whose Cancel stops it, leaving no file. The end is told in frame's status
// bar (what was written, and how big); failures in a message box; a tree
// without triangles is reported before anything is asked. The document is
// not changed.
void ExportTree(wxFrame* frame, const wxString& suggestedPath);

// What the status bar says once files are written: their names and their
// size together ("Wrote "tree.obj" and "tree.mtl" (12.4 MB).").
wxString WrittenMessage(const std::vector<std::string>& files);

// An export's work, reporting its progress as it goes; what it came to.
using ExportWork = std::function<ExportOutcome(const ExportProgress& progress)>;

// Runs work on a thread of its own. Work that is over at once shows nothing;
// longer work gets the progress dialog, naming fileName, which shows how far
// it has come, takes the user's Cancel to it, lets the program handle its
// events meanwhile and holds every other window off until the work has
// ended. The tree pane's paints wait until then (CPaintHold).
ExportOutcome RunExport(wxWindow* parent, const wxString& fileName, const ExportWork& work);
