#pragma once

// The compression of a glTF model by meshoptimizer
// (EXT_meshopt_compression with KHR_mesh_quantization), for smaller files.

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <cstddef>
#include <vector>

namespace mesh_export {

inline constexpr const char* kMeshopt = "EXT_meshopt_compression";

// What compressing a model adds to its JSON that tinygltf does not write:
// the fallback buffer's length and each buffer view's compression (null
// for a view left as it is).
struct Compression {
  std::size_t fallbackBytes = 0;
  std::vector<nlohmann::json> views;
};

// Compresses the buffer views of model's vertex data and indices with
// meshoptimizer (EXT_meshopt_compression) into a new buffer 0, and leaves
// their plain bytes' places to a fallback buffer, 1, that holds no data:
// normals and tangents as octahedral bytes (KHR_mesh_quantization), other
// vertex data as floats with fewer bits of mantissa (MantissaBits),
// indices as triangles. The pictures stay as they are.
Compression Compress(tinygltf::Model& model);

}  // namespace mesh_export
