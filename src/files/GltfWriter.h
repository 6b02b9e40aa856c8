#pragma once

// The glTF 2.0 writer of the mesh export: a .glb, or a .gltf with its buffer
// inside as a data URI.

#include <string>
#include <vector>

#include "files/ExportParts.h"
#include "files/MeshLevels.h"

namespace mesh_export {

// Writes job's tree into glTF files, binary (.glb) or not (.gltf): mesh,
// the tree's own (level 0), then its lighter levels (made as they come) and
// its billboard; mesh is used up on the way. files are those the export
// writes (MeshExportFiles): all in the last, or with lodFiles the tree's own
// in the last and the others each in its own before it, in their order.
ExportOutcome WriteGltf(const ExportJob& job, ExportMesh& mesh, bool binary, const std::vector<std::string>& files,
                        Meter& meter, std::string& why);

}  // namespace mesh_export
