#include "files/GltfWriter.h"

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "files/Collision.h"
#include "files/GltfCompression.h"
#include "files/OutputFile.h"

namespace tinygltf {
// tinygltf's own encoder, compiled with its implementation.
std::string base64_encode(unsigned char const* bytes, unsigned int length);
}  // namespace tinygltf

namespace mesh_export {

namespace {

// An ostream's way into a FileWriter for glTF, in slices, with the share of
// the expected size written reported after each. The first write begins the
// meter's next step (what comes before it is the JSON's encoding). A failed
// write or a cancel makes the stream fail.
class ReportingBuffer : public std::streambuf {
 public:
  ReportingBuffer(FileWriter& file, std::size_t expected, Meter& meter)
      : file_(file), expected_(expected), meter_(meter) {}

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    if (written_ == 0 && !meter_.Next()) return 0;
    std::streamsize done = 0;
    while (done < count) {
      const std::size_t slice = std::min<std::size_t>(count - done, kWriteSlice);
      if (!file_.Write(bytes + done, slice)) return done;
      done += static_cast<std::streamsize>(slice);
      written_ += slice;
      if (!meter_.Report(static_cast<double>(written_) / expected_)) return done;
    }
    return done;
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  FileWriter& file_;
  const std::size_t expected_;
  Meter& meter_;
  std::size_t written_ = 0;
};

// The wind's attributes of its own: name, components, and where each
// component comes from.
enum class WindSource : std::uint8_t { kZero, kOne, kOrder, kBend, kPhase, kFlutter, kPivotX, kPivotY, kPivotZ, kTreeBend };
struct WindAttribute {
  const char* name;
  int components;
  std::array<WindSource, 4> from;
  bool flipV = false;  // written as 1 - value in its second component
};
using WS = WindSource;
constexpr WindAttribute kWindSemantic[] = {
    {"_BRANCH_ORDER", 1, {WS::kOrder}},
    {"_WIND_BEND", 1, {WS::kBend}},
    {"_WIND_PHASE", 1, {WS::kPhase}},
    {"_WIND_FLUTTER", 1, {WS::kFlutter}},
    {"_WIND_PIVOT", 3, {WS::kPivotX, WS::kPivotY, WS::kPivotZ}},
};
// Unity's tree shaders read the branch's phase and the edge's flutter from
// the vertex colour (r, g; a is their ambient occlusion, none here) and the
// main and the branch's bend from the second UV set; Unity's glTF importers
// turn every UV set's v over (1 - v) as they read it.
constexpr WindAttribute kWindUnity[] = {
    {"COLOR_0", 4, {WS::kPhase, WS::kFlutter, WS::kZero, WS::kOne}},
    {"TEXCOORD_1", 2, {WS::kTreeBend, WS::kBend}, true},
};
// Unreal: the weights in the vertex colour, as its foliage materials paint
// them, and the branch's pivot (in the file's coordinates) and order in
// the second and third UV sets, as Pivot Painter keeps a pivot.
constexpr WindAttribute kWindUnreal[] = {
    {"COLOR_0", 4, {WS::kBend, WS::kFlutter, WS::kPhase, WS::kOne}},
    {"TEXCOORD_1", 2, {WS::kPivotX, WS::kPivotY}},
    {"TEXCOORD_2", 2, {WS::kPivotZ, WS::kOrder}},
};
// Godot imports the second UV set as UV2 and the third and fourth as
// CUSTOM0 (xy, zw); a vertex colour would tint its imported materials.
constexpr WindAttribute kWindGodot[] = {
    {"TEXCOORD_1", 2, {WS::kBend, WS::kFlutter}},
    {"TEXCOORD_2", 2, {WS::kPivotX, WS::kPivotY}},
    {"TEXCOORD_3", 2, {WS::kPivotZ, WS::kPhase}},
};

// The attributes an export packs for an engine besides its own.
std::span<const WindAttribute> EnginePacking(WindLayout layout) {
  switch (layout) {
    case WindLayout::kUnity: return kWindUnity;
    case WindLayout::kUnreal: return kWindUnreal;
    case WindLayout::kGodot: return kWindGodot;
    default: return {};
  }
}

// The floats a vertex has for the wind.
std::size_t WindFloats(const ExportedTree& tree) {
  if (tree.wind == WindLayout::kNone) return 0;
  std::size_t floats = 0;
  for (const WindAttribute& a : kWindSemantic) floats += a.components;
  for (const WindAttribute& a : EnginePacking(tree.wind)) floats += a.components;
  return floats;
}

// Everything goes in one buffer: the positions, the wind's attributes, the
// normals, the texture coordinates, the tangents, then the indices of each
// material's triangles; the collision capsules' meshes after the levels.
// Each has a buffer view of its own, so that no accessor needs an offset or
// a stride shared with another. At most this many bytes: each level's
// indices are counted as 32-bit, and each picture and each level's and
// capsule's indices may be followed by up to 3 bytes of padding.
std::size_t GltfBufferBytes(const ExportJob& job) {
  std::size_t bytes = 0;
  // Positions and normals; texture coordinates; the round geometry's tangents.
  const std::size_t vertexFloats = 6 + (job.tree.textures.enabled ? 2 : 0) +
                                   (job.tree.geometry == ExportGeometry::kRound ? 4 : 0) + WindFloats(job.tree);
  for (int level = 0; level < job.levels.Count(); ++level) {
    const MeshCost& size = job.levels.SizeOf(level);
    bytes += size.vertices * vertexFloats * sizeof(float) + 3 * size.triangles * sizeof(std::uint32_t) +
             3 * kColourPairCount;
  }
  for (const std::vector<unsigned char>* png : job.pngs) bytes += png ? png->size() + 3 : 0;
  if (job.billboard) bytes += sizeof(BillboardQuads);
  const auto capsules = static_cast<std::size_t>(job.tree.collision);
  bytes += capsules * (6 * sizeof(float) * kCapsuleVertices + 3 * sizeof(std::uint16_t) * kCapsuleTriangles + 3);
  return bytes;
}

// A .glb counts its lengths in 32 bits, and so does tinygltf's base64
// encoder; the rest is room for the JSON.
constexpr std::size_t kGltfMaxBytes = std::numeric_limits<std::uint32_t>::max() - (1 << 20);

template <typename T>
void Append(std::vector<unsigned char>& bytes, const T* values, std::size_t count) {
  const auto* first = reinterpret_cast<const unsigned char*>(values);
  bytes.insert(bytes.end(), first, first + count * sizeof(T));
}

// A buffer view over the bytes appended to the buffer since start, and an
// accessor of count elements over it; the accessor's index. Vertex data are
// float vectors.
int AddAccessor(tinygltf::Model& model, std::size_t start, int target, int componentType, int type,
                std::size_t count) {
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteOffset = start;
  view.byteLength = model.buffers[0].data.size() - start;
  view.target = target;
  if (target == TINYGLTF_TARGET_ARRAY_BUFFER) {
    view.byteStride = tinygltf::GetNumComponentsInType(type) * sizeof(float);
  }
  model.bufferViews.push_back(view);
  tinygltf::Accessor accessor;
  accessor.bufferView = static_cast<int>(model.bufferViews.size() - 1);
  accessor.componentType = componentType;
  accessor.type = type;
  accessor.count = count;
  model.accessors.push_back(accessor);
  return static_cast<int>(model.accessors.size() - 1);
}

// The texture of a picture, made on first use: a picture no material uses
// is not written. In a .glb the PNG goes into the buffer, in a .gltf into a
// data URI. The bark and its normal map repeat round and along the
// branches; the leaf and the billboard do not repeat.
class GltfTextures {
 public:
  GltfTextures(tinygltf::Model& model, const PicturePngs& pngs, bool binary)
      : model_(model), pngs_(pngs), binary_(binary) {}

  bool Has(ExportPicture which) const { return pngs_[static_cast<int>(which)] != nullptr; }

  int Of(ExportPicture which) {
    int& index = indices_[static_cast<int>(which)];
    if (index >= 0) return index;
    const std::vector<unsigned char>& png = *pngs_[static_cast<int>(which)];
    tinygltf::Image image;
    image.name = NameOf(which);
    if (binary_) {
      std::vector<unsigned char>& bytes = model_.buffers[0].data;
      tinygltf::BufferView view;
      view.buffer = 0;
      view.byteOffset = bytes.size();
      view.byteLength = png.size();
      Append(bytes, png.data(), png.size());
      // What follows starts at a multiple of 4 bytes, as accessors must.
      bytes.resize((bytes.size() + 3) / 4 * 4);
      model_.bufferViews.push_back(view);
      image.bufferView = static_cast<int>(model_.bufferViews.size() - 1);
      image.mimeType = "image/png";
    } else {
      image.uri = "data:image/png;base64," +
                  tinygltf::base64_encode(png.data(), static_cast<unsigned int>(png.size()));
    }
    model_.images.push_back(image);
    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    const bool bark = which == ExportPicture::kBark || which == ExportPicture::kBarkNormal;
    const int wrap = bark ? TINYGLTF_TEXTURE_WRAP_REPEAT : TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
    sampler.wrapS = sampler.wrapT = wrap;
    model_.samplers.push_back(sampler);
    tinygltf::Texture texture;
    texture.name = image.name;
    texture.source = static_cast<int>(model_.images.size() - 1);
    texture.sampler = static_cast<int>(model_.samplers.size() - 1);
    model_.textures.push_back(texture);
    index = static_cast<int>(model_.textures.size() - 1);
    return index;
  }

 private:
  tinygltf::Model& model_;
  const PicturePngs pngs_;
  const bool binary_;
  std::array<int, kPictureCount> indices_{-1, -1, -1, -1};
};

// A new rough, non-metallic material named name, both faces drawn (the tree
// pane lights both faces of every triangle).
tinygltf::Material& AddPlainMaterial(tinygltf::Model& model, const char* name) {
  tinygltf::Material& material = model.materials.emplace_back();
  material.name = name;
  material.pbrMetallicRoughness.metallicFactor = 0.0;
  material.pbrMetallicRoughness.roughnessFactor = 1.0;
  material.doubleSided = true;
  return material;
}

// The linear value of an sRGB colour component c (the standard transfer
// function): glTF's colour factors are linear, and a viewer turns them back
// into the sRGB values that the screen shows.
double LinearOf(float c) {
  return c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The material of colour pair p; its index. Its base colour is the pair's
// diffuse colour, the one the tree pane shows, as a linear factor (white for
// a texture written as it is).
int AddMaterial(const ExportedTree& tree, int p, GltfTextures& textures, tinygltf::Model& model) {
  tinygltf::Material& material = AddPlainMaterial(model, MaterialName(static_cast<ColourPair>(p)));
  const std::array<float, 4>& diffuse = tree.materials[p].diffuse;
  const bool tinted = !tree.textures.enabled || tree.textures.Tinted(PictureOf(p) == ExportPicture::kLeaf);
  // Opaque, as the tree pane draws it, whatever the colour's alpha.
  material.pbrMetallicRoughness.baseColorFactor = {1.0, 1.0, 1.0, 1.0};
  if (tinted) {
    material.pbrMetallicRoughness.baseColorFactor = {LinearOf(diffuse[0]), LinearOf(diffuse[1]),
                                                     LinearOf(diffuse[2]), 1.0};
  }
  if (tree.textures.enabled) {
    material.pbrMetallicRoughness.baseColorTexture.index = textures.Of(PictureOf(p));
    // The leaf's outline is its picture's: what is transparent there is cut away.
    if (PictureOf(p) == ExportPicture::kLeaf) material.alphaMode = "MASK";
    if (PictureOf(p) == ExportPicture::kBark && textures.Has(ExportPicture::kBarkNormal)) {
      material.normalTexture.index = textures.Of(ExportPicture::kBarkNormal);
    }
  }
  return static_cast<int>(model.materials.size() - 1);
}

// What the levels of a glTF model share: its textures, its materials, and
// the height of the tree itself (for the main bend of Unity's packing).
struct GltfShared {
  GltfTextures textures;
  std::array<int, kColourPairCount> materials;
  float treeHeight = 0.0f;
};

// Appends count vertices' positions to the model's buffer; the accessor of
// them, with their bounds.
int AddPositions(tinygltf::Model& model, const float* positions, std::size_t count) {
  std::vector<unsigned char>& bytes = model.buffers[0].data;
  const std::size_t start = bytes.size();
  Append(bytes, positions, 3 * count);
  const int index = AddAccessor(model, start, TINYGLTF_TARGET_ARRAY_BUFFER,
                                TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
  tinygltf::Accessor& bounds = model.accessors[index];
  bounds.minValues.assign(3, std::numeric_limits<double>::infinity());
  bounds.maxValues.assign(3, -std::numeric_limits<double>::infinity());
  for (std::size_t i = 0; i < 3 * count; ++i) {
    bounds.minValues[i % 3] = std::min<double>(bounds.minValues[i % 3], positions[i]);
    bounds.maxValues[i % 3] = std::max<double>(bounds.maxValues[i % 3], positions[i]);
  }
  return index;
}

// Appends count vertices' texture coordinates (v counted up from the
// picture's bottom row) to the model's buffer; the accessor of them. glTF
// counts v down from the top row.
int AddTexcoords(tinygltf::Model& model, const float* texcoords, std::size_t count) {
  std::vector<unsigned char>& bytes = model.buffers[0].data;
  const std::size_t start = bytes.size();
  for (std::size_t v = 0; v < count; ++v) {
    const float uv[2] = {texcoords[2 * v], 1.0f - texcoords[2 * v + 1]};
    Append(bytes, uv, 2);
  }
  return AddAccessor(model, start, TINYGLTF_TARGET_ARRAY_BUFFER, TINYGLTF_COMPONENT_TYPE_FLOAT,
                     TINYGLTF_TYPE_VEC2, count);
}

// The value that a wind attribute's component takes from a vertex at height
// y: the main bend grows with the square of the height, as the branches'
// bends do along them.
float WindValue(WindSource from, const WindVertex& wind, float y, float treeHeight) {
  switch (from) {
    case WindSource::kZero: return 0.0f;
    case WindSource::kOne: return 1.0f;
    case WindSource::kOrder: return wind.order;
    case WindSource::kBend: return wind.bend;
    case WindSource::kPhase: return wind.phase;
    case WindSource::kFlutter: return wind.flutter;
    case WindSource::kPivotX: return wind.pivot[0];
    case WindSource::kPivotY: return wind.pivot[1];
    case WindSource::kPivotZ: return wind.pivot[2];
    case WindSource::kTreeBend: {
      const float share = treeHeight > 0.0f ? std::clamp(y / treeHeight, 0.0f, 1.0f) : 0.0f;
      return share * share;
    }
  }
  return 0.0f;
}

// Appends the wind's attributes of arrays' vertices, its own and those the
// tree's layout packs for an engine, to the model's buffer and primitive.
void AddWind(const ExportedTree& tree, const TreeMeshArrays& arrays, float treeHeight, tinygltf::Model& model,
             tinygltf::Primitive& primitive) {
  constexpr int kTypes[] = {0, TINYGLTF_TYPE_SCALAR, TINYGLTF_TYPE_VEC2, TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4};
  std::vector<unsigned char>& bytes = model.buffers[0].data;
  const auto add = [&](const WindAttribute& attribute) {
    const std::size_t start = bytes.size();
    for (std::size_t v = 0; v < arrays.wind.size(); ++v) {
      float values[4];
      for (int c = 0; c < attribute.components; ++c) {
        values[c] = WindValue(attribute.from[c], arrays.wind[v], arrays.positions[3 * v + 1], treeHeight);
      }
      if (attribute.flipV) values[1] = 1.0f - values[1];
      Append(bytes, values, attribute.components);
    }
    primitive.attributes[attribute.name] =
        AddAccessor(model, start, TINYGLTF_TARGET_ARRAY_BUFFER, TINYGLTF_COMPONENT_TYPE_FLOAT,
                    kTypes[attribute.components], arrays.wind.size());
  };
  for (const WindAttribute& attribute : kWindSemantic) add(attribute);
  for (const WindAttribute& attribute : EnginePacking(tree.wind)) add(attribute);
}

// Moves a level's mesh into the model's buffer as a glTF mesh named name,
// freeing each of its arrays once it has been copied, so that the two never
// both hold everything; reports from done to done + share.
bool PackLevel(const ExportedTree& tree, ExportMesh& mesh, const std::string& name,
               tinygltf::Model& model, GltfShared& shared, Meter& meter, double done, double share) {
  TreeMeshArrays& arrays = mesh.arrays;
  const std::size_t vertices = mesh.VertexCount();
  std::vector<unsigned char>& bytes = model.buffers[0].data;

  tinygltf::Primitive primitive;
  primitive.mode = TINYGLTF_MODE_TRIANGLES;
  primitive.attributes["POSITION"] = AddPositions(model, arrays.positions.data(), vertices);
  if (!arrays.wind.empty()) AddWind(tree, arrays, shared.treeHeight, model, primitive);
  Release(arrays.positions);
  Release(arrays.wind);
  if (!meter.Report(done + 0.3 * share)) return false;

  const std::size_t normalsStart = bytes.size();
  for (std::size_t v = 0; v < vertices; ++v) {
    const std::array<float, 3> unit = UnitNormal(&arrays.normals[3 * v]);
    Append(bytes, unit.data(), unit.size());
  }
  Release(arrays.normals);
  primitive.attributes["NORMAL"] =
      AddAccessor(model, normalsStart, TINYGLTF_TARGET_ARRAY_BUFFER, TINYGLTF_COMPONENT_TYPE_FLOAT,
                  TINYGLTF_TYPE_VEC3, vertices);
  if (tree.textures.enabled) {
    primitive.attributes["TEXCOORD_0"] = AddTexcoords(model, arrays.texcoords.data(), vertices);
    Release(arrays.texcoords);
  }
  if (!arrays.tangents.empty()) {
    const std::size_t tangentsStart = bytes.size();
    Append(bytes, arrays.tangents.data(), arrays.tangents.size());
    Release(arrays.tangents);
    primitive.attributes["TANGENT"] =
        AddAccessor(model, tangentsStart, TINYGLTF_TARGET_ARRAY_BUFFER, TINYGLTF_COMPONENT_TYPE_FLOAT,
                    TINYGLTF_TYPE_VEC4, vertices);
  }
  if (!meter.Report(done + 0.7 * share)) return false;

  tinygltf::Mesh& gltfMesh = model.meshes.emplace_back();
  gltfMesh.name = name;
  // 16-bit indices where they reach every vertex (65 535 is no index in
  // glTF: it restarts strips).
  const bool shortIndices = vertices <= std::numeric_limits<std::uint16_t>::max();
  for (int p = 0; p < kColourPairCount; ++p) {
    if (mesh.pairTriangles[p] == 0) continue;
    const std::size_t start = bytes.size();
    for (std::size_t t = 0; t < arrays.trianglePairs.size(); ++t) {
      if (static_cast<int>(arrays.trianglePairs[t]) != p) continue;
      if (shortIndices) {
        const std::uint16_t triangle[3] = {static_cast<std::uint16_t>(arrays.indices[3 * t]),
                                           static_cast<std::uint16_t>(arrays.indices[3 * t + 1]),
                                           static_cast<std::uint16_t>(arrays.indices[3 * t + 2])};
        Append(bytes, triangle, 3);
      } else {
        Append(bytes, &arrays.indices[3 * t], 3);
      }
    }
    primitive.indices = AddAccessor(
        model, start, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER,
        shortIndices ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
        TINYGLTF_TYPE_SCALAR, 3 * mesh.pairTriangles[p]);
    // What follows starts at a multiple of 4 bytes, as float accessors must.
    bytes.resize((bytes.size() + 3) / 4 * 4);

    if (shared.materials[p] < 0) shared.materials[p] = AddMaterial(tree, p, shared.textures, model);
    primitive.material = shared.materials[p];
    gltfMesh.primitives.push_back(primitive);
  }
  Release(arrays.indices);
  Release(arrays.trianglePairs);
  return meter.Report(done + share);
}

// The billboard's quads as a glTF mesh named name, with its material: its
// picture as the base colour, untinted, cut out where the picture is
// transparent (MASK: its pixels are either opaque or transparent, and a cut
// needs no sorting by distance, as blending would).
void PackBillboard(const BillboardPicture& picture, const std::string& name, tinygltf::Model& model,
                   GltfShared& shared) {
  const BillboardQuads quads = MakeBillboardQuads(picture);
  constexpr std::size_t kVertices = BillboardQuads::kVertices;
  tinygltf::Primitive primitive;
  primitive.mode = TINYGLTF_MODE_TRIANGLES;
  primitive.attributes["POSITION"] = AddPositions(model, quads.positions.data(), kVertices);
  std::vector<unsigned char>& bytes = model.buffers[0].data;
  std::size_t start = bytes.size();
  Append(bytes, quads.normals.data(), quads.normals.size());
  primitive.attributes["NORMAL"] = AddAccessor(model, start, TINYGLTF_TARGET_ARRAY_BUFFER,
                                               TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, kVertices);
  primitive.attributes["TEXCOORD_0"] = AddTexcoords(model, quads.texcoords.data(), kVertices);
  start = bytes.size();
  Append(bytes, quads.indices.data(), quads.indices.size());
  primitive.indices = AddAccessor(model, start, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER,
                                  TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                                  quads.indices.size());
  tinygltf::Material& material = AddPlainMaterial(model, NameOf(ExportPicture::kBillboard));
  material.pbrMetallicRoughness.baseColorTexture.index = shared.textures.Of(ExportPicture::kBillboard);
  material.alphaMode = "MASK";
  primitive.material = static_cast<int>(model.materials.size() - 1);
  tinygltf::Mesh& gltfMesh = model.meshes.emplace_back();
  gltfMesh.name = name;
  gltfMesh.primitives.push_back(primitive);
}

// The collision capsules as nodes "UCP_<name>_NN" (NN from 00), each with
// a mesh of its own round its y axis, placed and turned onto its branch,
// and its radius and length (between its ends' centres) in its extras; the
// nodes' indices.
std::vector<int> PackCollision(const std::vector<CollisionCapsule>& capsules, const std::string& name,
                               tinygltf::Model& model) {
  std::vector<int> nodes;
  std::vector<unsigned char>& bytes = model.buffers[0].data;
  for (std::size_t i = 0; i < capsules.size(); ++i) {
    const CollisionCapsule& capsule = capsules[i];
    std::array<double, 3> axis;
    for (int r = 0; r < 3; ++r) axis[r] = capsule.b[r] - capsule.a[r];
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const CapsuleMesh shape = MakeCapsuleMesh(capsule.radius, length);
    const std::size_t vertices = shape.positions.size() / 3;
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] = AddPositions(model, shape.positions.data(), vertices);
    std::size_t start = bytes.size();
    Append(bytes, shape.normals.data(), shape.normals.size());
    primitive.attributes["NORMAL"] = AddAccessor(model, start, TINYGLTF_TARGET_ARRAY_BUFFER,
                                                 TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertices);
    start = bytes.size();
    Append(bytes, shape.indices.data(), shape.indices.size());
    primitive.indices = AddAccessor(model, start, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER,
                                    TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                                    shape.indices.size());
    bytes.resize((bytes.size() + 3) / 4 * 4);
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", i);
    tinygltf::Mesh& mesh = model.meshes.emplace_back();
    mesh.name = "UCP_" + name + "_" + number;
    mesh.primitives.push_back(primitive);
    tinygltf::Node& node = model.nodes.emplace_back();
    node.name = mesh.name;
    node.mesh = static_cast<int>(model.meshes.size() - 1);
    node.translation = {(capsule.a[0] + capsule.b[0]) / 2.0, (capsule.a[1] + capsule.b[1]) / 2.0,
                        (capsule.a[2] + capsule.b[2]) / 2.0};
    // The rotation taking +y onto the axis: about y x axis by the angle
    // between them (half of it in the quaternion).
    const std::array<double, 3> way = length > 0.0 ? std::array<double, 3>{axis[0] / length, axis[1] / length,
                                                                           axis[2] / length}
                                                   : std::array<double, 3>{0.0, 1.0, 0.0};
    const double w = std::sqrt(std::max(0.0, (1.0 + way[1]) / 2.0));
    if (w > 1e-6) {
      node.rotation = {way[2] / (2.0 * w), 0.0, -way[0] / (2.0 * w), w};
    } else {
      node.rotation = {1.0, 0.0, 0.0, 0.0};  // straight down: half a turn about x
    }
    node.extras = tinygltf::Value(tinygltf::Value::Object{
        {"capsule", tinygltf::Value(tinygltf::Value::Object{{"radius", tinygltf::Value(capsule.radius)},
                                                            {"length", tinygltf::Value(length)}})}});
    nodes.push_back(static_cast<int>(model.nodes.size() - 1));
  }
  return nodes;
}

// The screen coverages (MSFT_screencoverage) of `levels` levels: level k
// is drawn while the tree covers at least 0.5 lodRatio^(k + 1) of the
// screen's height, and none below the last.
tinygltf::Value ScreenCoverage(int levels, double lodRatio) {
  tinygltf::Value::Array coverage;
  double value = 0.5;
  for (int level = 0; level < levels; ++level) {
    value *= lodRatio;
    coverage.emplace_back(value);
  }
  return tinygltf::Value(coverage);
}

// The levels a glTF file holds, of the tree (0), its lighter levels (1 to
// lods) and its billboard (lods + 1), into model: with one level, one node
// with its mesh, named after the tree or, when the tree has other levels
// (in files of their own), after the level; with more, one node named after
// the tree with a node for each level under it, "<name>_LODk", the tree's
// own listing the others in MSFT_lod. mesh is the tree's own. The tree's
// file carries the collision capsules, beside the tree's node.
bool PackGltf(const ExportJob& job, ExportMesh& mesh, const std::vector<int>& levels, bool binary,
              std::size_t bufferBytes, tinygltf::Model& model, Meter& meter, std::string& why, bool& cancelled) {
  const ExportedTree& tree = job.tree;
  // Memory taken now is only paid for as it is filled.
  model.buffers.emplace_back().data.reserve(bufferBytes);
  GltfShared shared{GltfTextures(model, job.pngs, binary), {}, job.levels.Bounds().high[1]};
  shared.materials.fill(-1);
  const int billboardLevel = tree.lods + 1;
  const auto meshLevels = static_cast<int>(std::count_if(levels.begin(), levels.end(),
                                                         [&](int level) { return level < billboardLevel; }));
  const double share = 1.0 / std::max(meshLevels, 1);
  const bool nested = levels.size() > 1;
  const bool alone = ExtraLevels(tree) == 0;
  tinygltf::Node root;
  root.name = job.name;
  std::vector<int> levelNodes;
  double done = 0.0;
  for (const int level : levels) {
    const std::string name = alone ? job.name : LevelName(job.name, level);
    if (level == billboardLevel) {
      PackBillboard(*job.billboard, name, model, shared);
    } else {
      if (level > 0 && !job.levels.Make(level, mesh, nullptr, why)) return false;
      if (!PackLevel(tree, mesh, name, model, shared, meter, done, share)) {
        cancelled = true;
        return false;
      }
      done += share;
    }
    if (nested) {
      tinygltf::Node& node = model.nodes.emplace_back();
      node.name = name;
      node.mesh = static_cast<int>(model.meshes.size() - 1);
      levelNodes.push_back(static_cast<int>(model.nodes.size() - 1));
    } else {
      root.name = name;
      root.mesh = static_cast<int>(model.meshes.size() - 1);
    }
  }
  if (nested) {
    root.children = levelNodes;
    tinygltf::Node& first = model.nodes[levelNodes.front()];
    tinygltf::Value::Array ids;
    for (std::size_t i = 1; i < levelNodes.size(); ++i) ids.emplace_back(levelNodes[i]);
    first.extensions["MSFT_lod"] = tinygltf::Value(tinygltf::Value::Object{{"ids", tinygltf::Value(ids)}});
    first.extras = tinygltf::Value(tinygltf::Value::Object{
        {"MSFT_screencoverage", ScreenCoverage(static_cast<int>(levelNodes.size()), tree.lodRatio)}});
    model.extensionsUsed.push_back("MSFT_lod");
  }
  tinygltf::Scene& scene = model.scenes.emplace_back();
  scene.name = job.name;
  std::vector<int> collision;
  if (levels.front() == 0 && tree.collision > 0) {
    collision = PackCollision(CollisionCapsules(job.levels.Branches(), tree.collision), job.name, model);
  }
  model.nodes.push_back(root);
  scene.nodes = {static_cast<int>(model.nodes.size() - 1)};
  scene.nodes.insert(scene.nodes.end(), collision.begin(), collision.end());
  model.defaultScene = 0;
  model.asset.version = "2.0";
  model.asset.generator = "Dendrix";
  return true;
}

// Writes the little-endian 32-bit number value.
void WriteUint32(std::ostream& stream, std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                         static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  stream.write(bytes, 4);
}

// Bytes of the buffer encoded at once as base64 (a multiple of 3, so that
// the slices' texts follow each other without padding between them).
constexpr std::size_t kBase64Slice = 3 << 20;

// Writes model as a .glb or a .gltf, its one buffer straight from where it
// is: tinygltf would first copy the whole buffer into a binary chunk of its
// own, or into base64 text inside the whole file's text. tinygltf writes
// the JSON of the model without the buffer, the buffer's description is
// added here, and its bytes go after the JSON (.glb) or in slices into the
// place of its URI (.gltf). The file is the one tinygltf would write, byte
// for byte. model's buffer is gone afterwards. A compressed model's
// fallback buffer and its views' compression are added to the JSON.
void WriteGltfStreamed(tinygltf::Model& model, bool binary, const Compression& compression, std::ostream& stream) {
  const std::vector<unsigned char> bin = std::move(model.buffers[0].data);
  model.buffers.clear();
  std::ostringstream text;
  tinygltf::TinyGLTF().WriteGltfSceneToStream(&model, text, false, false);
  nlohmann::json json = nlohmann::json::parse(text.str());
  json["buffers"] = nlohmann::json::array({{{"byteLength", bin.size()}}});
  if (compression.fallbackBytes > 0) {
    json["buffers"].push_back(
        {{"byteLength", compression.fallbackBytes}, {"extensions", {{kMeshopt, {{"fallback", true}}}}}});
    for (std::size_t v = 0; v < compression.views.size(); ++v) {
      if (!compression.views[v].is_null()) json["bufferViews"][v]["extensions"][kMeshopt] = compression.views[v];
    }
  }
  nlohmann::json& buffer = json["buffers"];
  if (!binary) {
    constexpr const char* kUriPlace = "\"buffer data\"";
    buffer[0]["uri"] = "buffer data";
    const std::string content = json.dump(2);
    const std::size_t place = content.find(kUriPlace);
    stream.write(content.data(), static_cast<std::streamsize>(place + 1));
    stream << "data:application/octet-stream;base64,";
    for (std::size_t start = 0; start < bin.size() && stream; start += kBase64Slice) {
      const std::size_t count = std::min(kBase64Slice, bin.size() - start);
      stream << tinygltf::base64_encode(bin.data() + start, static_cast<unsigned int>(count));
    }
    const std::size_t rest = place + std::strlen(kUriPlace) - 1;
    stream.write(content.data() + rest, static_cast<std::streamsize>(content.size() - rest));
    stream << '\n';
    return;
  }
  std::string content = json.dump();
  // Each chunk is a multiple of 4 bytes long: the JSON padded with spaces,
  // the binary chunk with zeros.
  content.resize((content.size() + 3) / 4 * 4, ' ');
  const std::size_t binPadding = (4 - bin.size() % 4) % 4;
  WriteUint32(stream, 0x46546C67);  // "glTF"
  WriteUint32(stream, 2);
  WriteUint32(stream, static_cast<std::uint32_t>(12 + 8 + content.size() + 8 + bin.size() + binPadding));
  WriteUint32(stream, static_cast<std::uint32_t>(content.size()));
  WriteUint32(stream, 0x4E4F534A);  // "JSON"
  stream.write(content.data(), static_cast<std::streamsize>(content.size()));
  WriteUint32(stream, static_cast<std::uint32_t>(bin.size() + binPadding));
  WriteUint32(stream, 0x004E4942);  // "BIN"
  stream.write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
  stream.write("\0\0\0", static_cast<std::streamsize>(binPadding));
}

}  // namespace

namespace {

// Writes the levels into one glTF file, file (see PackGltf).
ExportOutcome WriteGltfFile(const ExportJob& job, ExportMesh& mesh, const std::vector<int>& levels, bool binary,
                            const std::string& file, Meter& meter, std::string& why) {
  const std::size_t bufferBytes = GltfBufferBytes(job);
  if (bufferBytes > kGltfMaxBytes) {
    why = "the tree is too large for a glTF file (its data would take more than 4 GiB)";
    return ExportOutcome::kFailed;
  }
  tinygltf::Model model;
  bool cancelled = false;
  if (!meter.Next()) return ExportOutcome::kCancelled;
  if (!PackGltf(job, mesh, levels, binary, bufferBytes, model, meter, why, cancelled)) {
    return cancelled ? ExportOutcome::kCancelled : ExportOutcome::kFailed;
  }
  const Compression compression = job.tree.compress ? Compress(model) : Compression();

  FileWriter out;
  if (!out.Open(file, why)) return ExportOutcome::kFailed;
  // The buffer as it goes into the file (base64 text in a .gltf), and room
  // for the JSON around it.
  const std::size_t expected = (binary ? bufferBytes : (bufferBytes + 2) / 3 * 4) + 16 * 1024;
  if (!meter.Next()) return ExportOutcome::kCancelled;
  ReportingBuffer buffer(out, expected, meter);
  std::ostream stream(&buffer);
  WriteGltfStreamed(model, binary, compression, stream);
  stream.flush();
  if (meter.Cancelled()) return ExportOutcome::kCancelled;
  if (!out.Close(why)) return ExportOutcome::kFailed;
  if (!stream) {
    why = "the file could not be written";
    return ExportOutcome::kFailed;
  }
  return meter.Report(1.0) ? ExportOutcome::kWritten : ExportOutcome::kCancelled;
}

}  // namespace

ExportOutcome WriteGltf(const ExportJob& job, ExportMesh& mesh, bool binary, const std::vector<std::string>& files,
                        Meter& meter, std::string& why) {
  const int levels = ExtraLevels(job.tree) + 1;
  if (!job.tree.lodFiles || levels == 1) {
    std::vector<int> all(levels);
    for (int level = 0; level < levels; ++level) all[level] = level;
    return WriteGltfFile(job, mesh, all, binary, files.back(), meter, why);
  }
  // A file for each level, the tree's own (the last file) first, each
  // with the steps of its own within the export's packing; then the
  // export's remaining steps (the encoding and the writing) are done.
  if (!meter.Next()) return ExportOutcome::kCancelled;
  for (int level = 0; level < levels; ++level) {
    const ExportProgress share = [&](double done) { return meter.Report((level + done) / levels); };
    Meter fileMeter(share, binary ? kGlbSteps : kGltfSteps);
    if (!fileMeter.Next()) return ExportOutcome::kCancelled;
    const std::string& file = level == 0 ? files.back() : files[level - 1];
    const ExportOutcome outcome = WriteGltfFile(job, mesh, {level}, binary, file, fileMeter, why);
    if (outcome != ExportOutcome::kWritten) return outcome;
  }
  return meter.Next() && meter.Next() && meter.Report(1.0) ? ExportOutcome::kWritten : ExportOutcome::kCancelled;
}

}  // namespace mesh_export
