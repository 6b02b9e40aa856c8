#pragma once

// The Wavefront OBJ writer of the mesh export: the OBJ file, its material
// library and pictures beside it, and a file for each lighter level.

#include <string>
#include <vector>

#include "files/ExportParts.h"
#include "files/MeshLevels.h"

namespace mesh_export {

// The names of an OBJ export's files beside NAME.obj: NAME_bark.png,
// NAME_leaf.png, NAME_LOD1.obj and so on.
std::string BesideName(const std::string& objPath, const std::string& what);
std::string PictureName(const std::string& objPath, const char* what);

// The files of an OBJ export of job's tree to path, into temporaries, one
// for each of its MeshExportFiles: the material library, the pictures, the
// lighter levels (whose progress is not reported; a cancel stops them
// between levels) and the tree itself, mesh (level 0), used up on the way.
ExportOutcome WriteObj(const ExportJob& job, ExportMesh& mesh, const std::string& path,
                       const std::vector<std::string>& temporaries, Meter& meter, std::string& why);

}  // namespace mesh_export
