#pragma once

// The glTF 2.0 writer of the mesh export: a .glb, or a .gltf with its buffer
// inside as a data URI.

#include <string>

#include "files/ExportParts.h"
#include "files/MeshLevels.h"

namespace mesh_export {

// Writes the tree's mesh, its lighter levels and billboard (made here from
// tree as the levels come) and the pictures pngs into one glTF file, file,
// binary (.glb) or not (.gltf); mesh, the tree's own, is used up on the
// way.
ExportOutcome WriteGltf(const ExportedTree& tree, ExportMesh& mesh, const PicturePngs& pngs, bool binary,
                        const std::string& file, Meter& meter, std::string& why);

}  // namespace mesh_export
