/*
 * Rewrites a glTF model for EXT_meshopt_compression. Each buffer view is first classed by the
 * accessor that uses it, and any unused view counts as a picture. Buffer 0 is then rebuilt view by
 * view: pictures are copied as they are, and the rest are meshoptimizer-encoded, each leaving its
 * plain place in fallback buffer 1. The returned Compression holds the JSON tinygltf cannot write,
 * which the writer merges in afterwards.
 */
#include "files/GltfCompression.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace mesh_export {

namespace {

// What a buffer view of a glTF model holds, for its compression.
enum class ViewRole { kPicture, kFloats, kDirections, kIndices };

// The bits of mantissa a float attribute keeps in a compressed file: the
// positions (and the pivots, which are positions) the most, the texture
// coordinates of the bark (which run over many repeats) fewer, the rest
// (weights from 0 to 1) fewer still.
int MantissaBits(const std::string& attribute) {
  if (attribute == "POSITION" || attribute == "_WIND_PIVOT") return 16;
  return attribute == "TEXCOORD_0" ? 14 : 12;
}

}  // namespace

Compression Compress(tinygltf::Model& model) {
  // The plain bytes are moved out so buffer 0 can be refilled in view order; each source pointer
  // reads plain at the view's old offset.
  const std::vector<unsigned char> plain = std::move(model.buffers[0].data);
  std::vector<unsigned char>& packed = model.buffers[0].data;
  packed.clear();
  struct ViewUse {
    ViewRole role = ViewRole::kPicture;
    int accessor = -1;
    int bits = 0;
  };
  std::vector<ViewUse> uses(model.bufferViews.size());
  for (const tinygltf::Mesh& mesh : model.meshes) {
    for (const tinygltf::Primitive& primitive : mesh.primitives) {
      for (const auto& [name, accessor] : primitive.attributes) {
        const bool direction = name == "NORMAL" || name == "TANGENT";
        // Normals and tangents keep 8 bits per octahedral component; other attributes keep
        // MantissaBits, e.g. POSITION 16, TEXCOORD_0 14, a wind weight 12.
        uses[model.accessors[accessor].bufferView] = {direction ? ViewRole::kDirections : ViewRole::kFloats, accessor,
                                                      direction ? 8 : MantissaBits(name)};
      }
      uses[model.accessors[primitive.indices].bufferView] = {ViewRole::kIndices, primitive.indices, 0};
    }
  }
  // Rounds up to a multiple of 4, e.g. 13 to 16, so the next view starts aligned.
  const auto pad = [](std::vector<unsigned char>& bytes) { bytes.resize((bytes.size() + 3) / 4 * 4); };
  Compression compression;
  compression.views.resize(model.bufferViews.size());
  // Lays out each encoded view's plain place in the fallback buffer, 4-byte aligned, though that
  // buffer holds no bytes.
  std::size_t& fallback = compression.fallbackBytes;
  for (std::size_t v = 0; v < model.bufferViews.size(); ++v) {
    tinygltf::BufferView& view = model.bufferViews[v];
    const unsigned char* source = plain.data() + view.byteOffset;
    // Pictures move to buffer 0's new end and get no meshopt entry, so their JSON stays null.
    if (uses[v].role == ViewRole::kPicture) {
      view.byteOffset = packed.size();
      packed.insert(packed.end(), source, source + view.byteLength);
      pad(packed);
      continue;
    }
    tinygltf::Accessor& accessor = model.accessors[uses[v].accessor];
    const std::size_t count = accessor.count;
    std::vector<unsigned char> filtered;
    std::size_t stride = 0;
    const char* filter = nullptr;
    std::vector<unsigned char> encoded;
    if (uses[v].role == ViewRole::kIndices) {
      stride = tinygltf::GetComponentSizeInBytes(accessor.componentType);
      filtered.assign(source, source + count * stride);
      // The index codec takes 32-bit indices, so 16-bit ones are widened; the vertex count is the
      // largest index plus one, e.g. 4 for 0, 1, 2, 2, 1, 3.
      std::vector<std::uint32_t> indices(count);
      std::size_t vertices = 0;
      for (std::size_t i = 0; i < count; ++i) {
        indices[i] = stride == 2 ? reinterpret_cast<const std::uint16_t*>(source)[i]
                                 : reinterpret_cast<const std::uint32_t*>(source)[i];
        vertices = std::max<std::size_t>(vertices, indices[i] + 1);
      }
      encoded.resize(meshopt_encodeIndexBufferBound(count, vertices));
      encoded.resize(meshopt_encodeIndexBuffer(encoded.data(), encoded.size(), indices.data(), count));
    } else {
      const auto components = static_cast<std::size_t>(tinygltf::GetNumComponentsInType(accessor.type));
      const auto* floats = reinterpret_cast<const float*>(source);
      if (uses[v].role == ViewRole::kDirections) {
        // Octahedral: x and y in signed bytes, w kept (a tangent's handedness).
        std::vector<float> four(4 * count, 0.0f);
        // The octahedral filter reads four floats per vertex, so a normal gets w = 0; at stride 4
        // each vertex becomes four signed bytes.
        for (std::size_t i = 0; i < count; ++i) std::copy_n(floats + components * i, components, &four[4 * i]);
        stride = 4;
        filtered.resize(count * stride);
        meshopt_encodeFilterOct(filtered.data(), count, stride, uses[v].bits, four.data());
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_BYTE;
        accessor.normalized = true;
        filter = "OCTAHEDRAL";
      } else {
        stride = components * sizeof(float);
        filtered.resize(count * stride);
        meshopt_encodeFilterExp(filtered.data(), count, stride, uses[v].bits, floats);
        filter = "EXPONENTIAL";
        if (!accessor.minValues.empty()) {
          // The bounds of what a reader decodes.
          std::vector<unsigned char> decoded = filtered;
          // Bounds come from a decoded copy, so min and max match what a reader sees, not the
          // unrounded floats.
          meshopt_decodeFilterExp(decoded.data(), count, stride);
          const auto* values = reinterpret_cast<const float*>(decoded.data());
          for (std::size_t c = 0; c < components; ++c) {
            accessor.minValues[c] = std::numeric_limits<double>::infinity();
            accessor.maxValues[c] = -std::numeric_limits<double>::infinity();
          }
          for (std::size_t i = 0; i < count * components; ++i) {
            accessor.minValues[i % components] = std::min<double>(accessor.minValues[i % components], values[i]);
            accessor.maxValues[i % components] = std::max<double>(accessor.maxValues[i % components], values[i]);
          }
        }
      }
      encoded.resize(meshopt_encodeVertexBufferBound(count, stride));
      encoded.resize(meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), filtered.data(), count, stride));
    }
    nlohmann::json& meshopt = compression.views[v];
    meshopt = {{"buffer", 0},
               {"byteOffset", packed.size()},
               {"byteLength", encoded.size()},
               {"byteStride", stride},
               {"count", count},
               {"mode", uses[v].role == ViewRole::kIndices ? "TRIANGLES" : "ATTRIBUTES"}};
    if (filter) meshopt["filter"] = filter;
    packed.insert(packed.end(), encoded.begin(), encoded.end());
    pad(packed);
    // The view now describes the decoded, filtered data in the fallback buffer, where a reader
    // puts it after decoding.
    view.buffer = 1;
    view.byteOffset = fallback;
    view.byteLength = filtered.size();
    // Index views get stride 0, since glTF allows none on them.
    view.byteStride = uses[v].role == ViewRole::kIndices ? 0 : stride;
    // E.g. 100 VEC2 floats advance the fallback by 800 bytes.
    fallback += (filtered.size() + 3) / 4 * 4;
  }
  // Both extensions are required: the views' plain bytes are absent, and the byte normals need
  // KHR_mesh_quantization.
  for (const char* extension : {kMeshopt, "KHR_mesh_quantization"}) {
    model.extensionsUsed.push_back(extension);
    model.extensionsRequired.push_back(extension);
  }
  return compression;
}

}  // namespace mesh_export
