#include "files/MeshExport.h"

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <concepts>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "files/OutputFile.h"
#include "files/Textures.h"
#include "model/BranchModel.h"
#include "tree/TreeRenderer.h"

namespace tinygltf {
// tinygltf's own encoder, compiled with its implementation.
std::string base64_encode(unsigned char const* bytes, unsigned int length);
}  // namespace tinygltf

namespace {

constexpr const char* kTreeName = "Dendrix tree";
// Many OBJ readers end a name at the first space.
constexpr const char* kObjTreeName = "Dendrix_tree";
constexpr const char* kMaterialNames[kColourPairCount] = {"trunk", "branch", "tip", "bark", "leaf"};

// The pictures an export may carry, and their names (of glTF's images,
// textures and the billboard's material, and in OBJ's picture files).
enum class ExportPicture { kBark, kLeaf, kBillboard };
constexpr int kPictureCount = 3;
constexpr const char* kPictureNames[kPictureCount] = {"bark", "leaf", "billboard"};
using PicturePngs = std::array<const std::vector<unsigned char>*, kPictureCount>;
const char* NameOf(ExportPicture picture) { return kPictureNames[static_cast<int>(picture)]; }

// The steps of an export and the seconds each took for the four-handle tree
// in tree rendering (see docs/mesh-export.md), by which the meter shares out the
// progress: generating the mesh, then for glTF packing the buffer, the
// JSON's encoding (which reports nothing) and the writing (of a .gltf's
// buffer as base64 too), for OBJ the vertex, normal, texture coordinate and
// face lines.
using StepSeconds = std::array<double, 5>;
constexpr StepSeconds kGlbSteps = {0.23, 0.32, 0.01, 0.50, 0.0};
constexpr StepSeconds kGltfSteps = {0.30, 0.21, 0.01, 1.75, 0.0};
constexpr StepSeconds kObjSteps = {0.30, 1.40, 1.10, 0.70, 1.00};

// Items (vertices, triangles) between two reports, and the bytes written at
// once.
constexpr std::size_t kReportEvery = 1 << 16;
constexpr std::size_t kWriteSlice = 4 << 20;

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Reports the share of an export done as it goes through its steps.
class Meter {
 public:
  Meter(const ExportProgress& report, const StepSeconds& steps) : report_(report), steps_(steps) {
    for (double seconds : steps) total_ += seconds;
  }

  // Begins the next step (the first, at first) and reports its start.
  bool Next() {
    if (step_ >= 0) start_ += steps_[step_] / total_;
    ++step_;
    return Report(0.0);
  }
  // How much of the current step is done, from 0 to 1; false once the
  // export is cancelled.
  bool Report(double done) {
    if (!cancelled_ && report_) {
      const double share = steps_[step_] / total_;
      cancelled_ = !report_(std::min(1.0, start_ + share * std::clamp(done, 0.0, 1.0)));
    }
    return !cancelled_;
  }
  bool Cancelled() const { return cancelled_; }

 private:
  const ExportProgress& report_;
  const StepSeconds& steps_;
  double total_ = 0.0;
  int step_ = -1;
  double start_ = 0.0;
  bool cancelled_ = false;
};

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

// Text gathered in a buffer and written to a FileWriter when the buffer is
// full. Numbers are written in the shortest form that reads back as the
// same float.
class TextWriter {
 public:
  explicit TextWriter(FileWriter& file) : file_(file) { text_.reserve(kWriteSlice + 256); }

  TextWriter& operator<<(std::string_view text) {
    text_ += text;
    return *this;
  }
  TextWriter& operator<<(char c) {
    text_ += c;
    return *this;
  }
  template <typename Number>
    requires std::floating_point<Number> || std::unsigned_integral<Number>
  TextWriter& operator<<(Number value) {
    char digits[32];
    const auto [end, status] = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, status == std::errc() ? end : digits);
    return *this;
  }
  // Ends a line, and writes the buffer out once it is full.
  bool EndLine() {
    text_ += '\n';
    return text_.size() < kWriteSlice || Flush();
  }
  bool Flush() {
    const bool written = file_.Write(text_.data(), text_.size());
    text_.clear();
    return written;
  }

 private:
  FileWriter& file_;
  std::string text_;
};

// The tree's mesh as an export writes it.
struct ExportMesh {
  TreeMeshArrays arrays;
  std::array<std::size_t, kColourPairCount> pairTriangles{};  // how many triangles each pair has

  std::size_t VertexCount() const { return arrays.positions.size() / 3; }
};

// Frees a vector's memory, now.
template <typename T>
void Release(std::vector<T>& values) {
  std::vector<T>().swap(values);
}

constexpr const char* kNoMemory = "there is not enough memory for the tree's mesh";

MeshLayout LayoutOf(const ExportedTree& tree) {
  return tree.textures.enabled ? MeshLayout::kTextured : MeshLayout::kDrawing;
}

// The shape of level of detail `level` (0: the tree itself).
TreeDescription LevelShape(const ExportedTree& tree, int level) {
  TreeDescription shape = tree.shape;
  shape.droppedLevels = level;
  return shape;
}

// Each leaf of arrays made scale times as large about its base (its first
// vertex; its four triangles follow each other).
void ScaleLeaves(TreeMeshArrays& arrays, double scale) {
  for (std::size_t t = 0; t < arrays.trianglePairs.size();) {
    if (arrays.trianglePairs[t] != ColourPair::kLeaf) {
      ++t;
      continue;
    }
    const std::size_t base = arrays.indices[3 * t];
    for (std::size_t v = base + 1; v < base + kLeafVertexCount; ++v) {
      for (int r = 0; r < 3; ++r) {
        float& c = arrays.positions[3 * v + r];
        c = static_cast<float>(arrays.positions[3 * base + r] + scale * (c - arrays.positions[3 * base + r]));
      }
    }
    t += kLeafTriangleCount;
  }
}

std::size_t LeafCount(const ExportMesh& mesh) {
  return mesh.pairTriangles[static_cast<int>(ColourPair::kLeaf)] / kLeafTriangleCount;
}

// The billboard's two crossed quads (see ExportedTree::billboard), four
// corners each, counter-clockwise seen from their normals' side: the front
// quad facing +Z, the side quad facing +X. Texture coordinates with v
// counted up from the picture's bottom row, as OBJ counts it.
struct BillboardQuads {
  static constexpr std::size_t kVertices = 8;
  static constexpr std::size_t kTriangles = 4;
  std::array<float, 3 * kVertices> positions{};
  std::array<float, 3 * kVertices> normals{};
  std::array<float, 2 * kVertices> texcoords{};
  std::array<std::uint32_t, 3 * kTriangles> indices{};
};

BillboardQuads MakeBillboardQuads(const BillboardPicture& picture) {
  const std::array<float, 3>& low = picture.low;
  const std::array<float, 3>& high = picture.high;
  const float middleX = 0.5f * (low[0] + high[0]);
  const float middleZ = 0.5f * (low[2] + high[2]);
  BillboardQuads quads;
  // Each quad from its bottom left corner round; x, z and u at its left and
  // right edges.
  const auto quad = [&](int first, float leftX, float leftZ, float rightX, float rightZ, float leftU,
                        float normalX, float normalZ) {
    const float corners[4][4] = {{leftX, low[1], leftZ, leftU},
                                 {rightX, low[1], rightZ, leftU + 0.5f},
                                 {rightX, high[1], rightZ, leftU + 0.5f},
                                 {leftX, high[1], leftZ, leftU}};
    for (int c = 0; c < 4; ++c) {
      const int v = first + c;
      std::copy_n(corners[c], 3, &quads.positions[3 * v]);
      quads.normals[3 * v] = normalX;
      quads.normals[3 * v + 2] = normalZ;
      quads.texcoords[2 * v] = corners[c][3];
      quads.texcoords[2 * v + 1] = c < 2 ? 0.0f : 1.0f;
    }
    const std::uint32_t base = static_cast<std::uint32_t>(first);
    const std::uint32_t triangles[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
    std::copy_n(triangles, 6, &quads.indices[first / 4 * 6]);
  };
  quad(0, low[0], middleZ, high[0], middleZ, 0.0f, 0.0f, 1.0f);
  quad(4, middleX, high[2], middleX, low[2], 0.5f, 1.0f, 0.0f);
  return quads;
}

// The mesh of level `level`; a lighter level's leaves grow so that they
// cover about the area of the fullLeaves leaves of the tree itself.
// progress, when given, is told how much of the mesh is made.
bool MakeMesh(const ExportedTree& tree, int level, std::size_t fullLeaves, ExportMesh& mesh,
              const MeshProgress& progress, std::string& why) {
  if (!GenerateTreeMeshArrays(LevelShape(tree, level), mesh.arrays,
                              {.layout = LayoutOf(tree), .progress = progress})) {
    why = kNoMemory;
    return false;
  }
  if (mesh.arrays.indices.empty()) {
    why = "there is no tree to export";
    return false;
  }
  const auto& positions = mesh.arrays.positions;
  if (!std::all_of(positions.begin(), positions.end(), [](float c) { return std::isfinite(c); })) {
    why = "the tree reaches beyond the coordinates that a file can hold";
    return false;
  }
  for (ColourPair pair : mesh.arrays.trianglePairs) ++mesh.pairTriangles[static_cast<int>(pair)];
  if (level > 0 && LeafCount(mesh) > 0) {
    ScaleLeaves(mesh.arrays, std::sqrt(static_cast<double>(fullLeaves) / LeafCount(mesh)));
  }
  return true;
}

// Calls put(i) for i from 0 to count - 1, reporting the share done every so
// often; false as soon as put fails or the export is cancelled.
template <typename Put>
bool ForEachReported(std::size_t count, Meter& meter, Put put) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!put(i)) return false;
    if ((i + 1) % kReportEvery == 0 && !meter.Report(static_cast<double>(i + 1) / count)) return false;
  }
  return meter.Report(1.0);
}

// ---- glTF ----

// Everything goes in one buffer: the positions, the normals, the texture
// coordinates, then the indices of each material's triangles. Each has a
// buffer view of its own, so that no accessor needs an offset or a stride
// shared with another.
std::size_t GltfBufferBytes(const ExportedTree& tree, const TreeMeshArrays& arrays,
                            const PicturePngs& pngs) {
  std::size_t bytes = (2 * arrays.positions.size() + arrays.texcoords.size()) * sizeof(float) +
                      arrays.indices.size() * sizeof(std::uint32_t);
  // Each picture is followed by up to 3 bytes of padding.
  for (const std::vector<unsigned char>* png : pngs) bytes += png ? png->size() + 3 : 0;
  if (tree.billboard) bytes += sizeof(BillboardQuads);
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

// The picture a colour pair's material carries.
ExportPicture PictureOf(int pair) {
  return pair == static_cast<int>(ColourPair::kLeaf) ? ExportPicture::kLeaf : ExportPicture::kBark;
}

// The texture of a picture, made on first use: a picture no material uses
// is not written. In a .glb the PNG goes into the buffer, in a .gltf into a
// data URI. The bark repeats round and along the branches; the leaf and the
// billboard do not repeat.
class GltfTextures {
 public:
  GltfTextures(tinygltf::Model& model, const PicturePngs& pngs, bool binary)
      : model_(model), pngs_(pngs), binary_(binary) {}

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
    const int wrap = which == ExportPicture::kBark ? TINYGLTF_TEXTURE_WRAP_REPEAT
                                                   : TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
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
  std::array<int, kPictureCount> indices_{-1, -1, -1};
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

// The material of colour pair p; its index.
int AddMaterial(const ExportedTree& tree, int p, GltfTextures& textures, tinygltf::Model& model) {
  tinygltf::Material& material = AddPlainMaterial(model, kMaterialNames[p]);
  const std::array<float, 4>& diffuse = tree.materials[p].diffuse;
  // Opaque, as the tree pane draws it, whatever the colour's alpha.
  material.pbrMetallicRoughness.baseColorFactor = {diffuse[0], diffuse[1], diffuse[2], 1.0};
  if (tree.textures.enabled) {
    material.pbrMetallicRoughness.baseColorTexture.index = textures.Of(PictureOf(p));
    // The leaf's outline is its picture's: what is transparent there is cut away.
    if (PictureOf(p) == ExportPicture::kLeaf) material.alphaMode = "MASK";
  }
  return static_cast<int>(model.materials.size() - 1);
}

// What the levels of a glTF model share: its textures and its materials.
struct GltfShared {
  GltfTextures textures;
  std::array<int, kColourPairCount> materials;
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
  Release(arrays.positions);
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
  if (!meter.Report(done + 0.7 * share)) return false;

  tinygltf::Mesh& gltfMesh = model.meshes.emplace_back();
  gltfMesh.name = name;
  for (int p = 0; p < kColourPairCount; ++p) {
    if (mesh.pairTriangles[p] == 0) continue;
    const std::size_t start = bytes.size();
    for (std::size_t t = 0; t < arrays.trianglePairs.size(); ++t) {
      if (static_cast<int>(arrays.trianglePairs[t]) == p) Append(bytes, &arrays.indices[3 * t], 3);
    }
    primitive.indices =
        AddAccessor(model, start, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER,
                    TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, 3 * mesh.pairTriangles[p]);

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

// The bytes a lighter level adds to the buffer.
std::size_t LevelBytes(const ExportedTree& tree, int level) {
  const CTreeMesh mesh(LevelShape(tree, level), LayoutOf(tree));
  const std::size_t vertexBytes = (tree.textures.enabled ? 8 : 6) * sizeof(float);
  return mesh.VertexCount() * vertexBytes + 3 * mesh.TriangleCount() * sizeof(std::uint32_t);
}

// The name of level `level` of the tree.
std::string LevelName(const char* tree, int level) { return tree + std::string("_LOD") + std::to_string(level); }

// The levels written besides the tree itself: the lighter ones and the
// billboard.
int ExtraLevels(const ExportedTree& tree) { return tree.lods + (tree.billboard ? 1 : 0); }

// The tree's mesh, and its lighter levels and billboard, in one model: one
// node named after the tree with the mesh, or with levels the levels' nodes
// "<name>_LODk" under it, the billboard's last.
bool PackGltf(const ExportedTree& tree, ExportMesh& mesh, const PicturePngs& pngs, bool binary,
              std::size_t bufferBytes, tinygltf::Model& model, Meter& meter, std::string& why,
              bool& cancelled) {
  // Memory taken now is only paid for as it is filled.
  model.buffers.emplace_back().data.reserve(bufferBytes);
  GltfShared shared{GltfTextures(model, pngs, binary), {}};
  shared.materials.fill(-1);
  const std::size_t fullLeaves = LeafCount(mesh);
  const double share = 1.0 / (tree.lods + 1);
  const bool levels = ExtraLevels(tree) > 0;
  tinygltf::Node root;
  root.name = kTreeName;
  const auto addLevelNode = [&](const std::string& name) {
    tinygltf::Node& node = model.nodes.emplace_back();
    node.name = name;
    node.mesh = static_cast<int>(model.meshes.size() - 1);
    root.children.push_back(static_cast<int>(model.nodes.size() - 1));
  };
  for (int level = 0; level <= tree.lods; ++level) {
    if (level > 0) {
      mesh = ExportMesh();
      if (!MakeMesh(tree, level, fullLeaves, mesh, nullptr, why)) return false;
    }
    const std::string name = levels ? LevelName(kTreeName, level) : kTreeName;
    if (!PackLevel(tree, mesh, name, model, shared, meter, level * share, share)) {
      cancelled = true;
      return false;
    }
    if (levels) {
      addLevelNode(name);
    } else {
      root.mesh = 0;
    }
  }
  if (tree.billboard) {
    const std::string name = LevelName(kTreeName, tree.lods + 1);
    PackBillboard(*tree.billboard, name, model, shared);
    addLevelNode(name);
  }
  model.nodes.push_back(root);
  tinygltf::Scene& scene = model.scenes.emplace_back();
  scene.name = kTreeName;
  scene.nodes = {static_cast<int>(model.nodes.size() - 1)};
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
// for byte. model's buffer is gone afterwards.
void WriteGltfStreamed(tinygltf::Model& model, bool binary, std::ostream& stream) {
  const std::vector<unsigned char> bin = std::move(model.buffers[0].data);
  model.buffers.clear();
  std::ostringstream text;
  tinygltf::TinyGLTF().WriteGltfSceneToStream(&model, text, false, false);
  nlohmann::json json = nlohmann::json::parse(text.str());
  nlohmann::json& buffer = json["buffers"] = nlohmann::json::array({{{"byteLength", bin.size()}}});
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

ExportOutcome WriteGltf(const ExportedTree& tree, ExportMesh& mesh, const PicturePngs& pngs, bool binary,
                        const std::string& file, Meter& meter, std::string& why) {
  std::size_t bufferBytes = GltfBufferBytes(tree, mesh.arrays, pngs);
  for (int level = 1; level <= tree.lods; ++level) bufferBytes += LevelBytes(tree, level);
  if (bufferBytes > kGltfMaxBytes) {
    why = "the tree is too large for a glTF file (its data would take more than 4 GiB)";
    return ExportOutcome::kFailed;
  }
  tinygltf::Model model;
  bool cancelled = false;
  if (!meter.Next()) return ExportOutcome::kCancelled;
  if (!PackGltf(tree, mesh, pngs, binary, bufferBytes, model, meter, why, cancelled)) {
    return cancelled ? ExportOutcome::kCancelled : ExportOutcome::kFailed;
  }

  FileWriter out;
  if (!out.Open(file, why)) return ExportOutcome::kFailed;
  // The buffer as it goes into the file (base64 text in a .gltf), and room
  // for the JSON around it.
  const std::size_t expected = (binary ? bufferBytes : (bufferBytes + 2) / 3 * 4) + 16 * 1024;
  if (!meter.Next()) return ExportOutcome::kCancelled;
  ReportingBuffer buffer(out, expected, meter);
  std::ostream stream(&buffer);
  WriteGltfStreamed(model, binary, stream);
  stream.flush();
  if (meter.Cancelled()) return ExportOutcome::kCancelled;
  if (!out.Close(why)) return ExportOutcome::kFailed;
  if (!stream) {
    why = "the file could not be written";
    return ExportOutcome::kFailed;
  }
  return meter.Report(1.0) ? ExportOutcome::kWritten : ExportOutcome::kCancelled;
}

// ---- Wavefront OBJ ----

// The names of an OBJ export's files beside NAME.obj: NAME_bark.png,
// NAME_leaf.png, NAME_LOD1.obj and so on.
std::string BesideName(const std::string& objPath, const std::string& what) {
  std::filesystem::path path(objPath);
  return path.replace_filename(path.stem().string() + "_" + what).string();
}
std::string PictureName(const std::string& objPath, const char* what) {
  return BesideName(objPath, what + std::string(".png"));
}

bool WriteMaterialLibrary(const ExportedTree& tree, const ExportMesh& mesh, const std::string& objName,
                          const std::string& file, std::string& why) {
  FileWriter out;
  if (!out.Open(file, why)) return false;
  TextWriter text(out);
  text << "# " << kTreeName << ": materials";
  text.EndLine();
  const auto rgb = [&](std::string_view name, const std::array<float, 4>& colour) {
    text << name << ' ' << colour[0] << ' ' << colour[1] << ' ' << colour[2];
    text.EndLine();
  };
  // A material of the colours ambient and diffuse, with the picture named
  // what (its alpha cutting it out where cut), or none.
  const auto material = [&](const char* name, const std::array<float, 4>& ambient,
                            const std::array<float, 4>& diffuse, const char* what, bool cut) {
    text.EndLine();
    text << "newmtl " << name;
    text.EndLine();
    rgb("Ka", ambient);
    rgb("Kd", diffuse);
    rgb("Ks", {0.0f, 0.0f, 0.0f, 1.0f});
    text << "d 1";
    text.EndLine();
    // Colour with ambient light, no highlight.
    text << "illum 1";
    text.EndLine();
    if (!what) return;
    const std::string picture = PictureName(objName, what);
    text << "map_Kd " << picture;
    text.EndLine();
    if (cut) {
      text << "map_d " << picture;
      text.EndLine();
    }
  };
  for (int p = 0; p < kColourPairCount; ++p) {
    if (mesh.pairTriangles[p] == 0) continue;
    material(kMaterialNames[p], tree.materials[p].ambient, tree.materials[p].diffuse,
             tree.textures.enabled ? NameOf(PictureOf(p)) : nullptr, PictureOf(p) == ExportPicture::kLeaf);
  }
  if (tree.billboard) {
    // The picture as it is, untinted.
    const std::array<float, 4> white = {1.0f, 1.0f, 1.0f, 1.0f};
    const char* name = NameOf(ExportPicture::kBillboard);
    material(name, white, white, name, true);
  }
  text.Flush();
  return out.Close(why);
}

// The triangles, material by material, each in drawing order.
bool WriteObjFaces(const ExportMesh& mesh, TextWriter& text, Meter& meter) {
  const TreeMeshArrays& arrays = mesh.arrays;
  const std::size_t triangles = arrays.trianglePairs.size();
  std::size_t written = 0;
  for (int p = 0; p < kColourPairCount; ++p) {
    if (mesh.pairTriangles[p] == 0) continue;
    text << "usemtl " << kMaterialNames[p];
    text.EndLine();
    for (std::size_t t = 0; t < triangles; ++t) {
      if (static_cast<int>(arrays.trianglePairs[t]) != p) continue;
      text << 'f';
      // OBJ counts vertices from 1; each has the normal (and the texture
      // coordinates) of its number.
      for (int corner = 0; corner < 3; ++corner) {
        const std::uint32_t v = arrays.indices[3 * t + corner] + 1;
        if (arrays.texcoords.empty()) {
          text << ' ' << v << "//" << v;
        } else {
          text << ' ' << v << '/' << v << '/' << v;
        }
      }
      if (!text.EndLine()) return false;
      if (++written % kReportEvery == 0 && !meter.Report(static_cast<double>(written) / triangles)) {
        return false;
      }
    }
  }
  return meter.Report(1.0);
}

// The files of an OBJ export: its material library, its pictures if it has
// textures, the OBJ file; the names it is written under, in that order.
// One level's mesh as the OBJ file `file`, the object objectName, with the
// materials of the library materialsName.
ExportOutcome WriteObjMesh(const ExportMesh& mesh, const std::string& materialsName,
                           const std::string& objectName, const std::string& file, Meter& meter,
                           std::string& why) {
  FileWriter out;
  if (!out.Open(file, why)) return ExportOutcome::kFailed;
  const TreeMeshArrays& arrays = mesh.arrays;
  const std::size_t vertices = mesh.VertexCount();
  TextWriter text(out);
  text << "# " << kTreeName << ": " << vertices << " vertices, " << arrays.trianglePairs.size()
       << " triangles, Y up";
  text.EndLine();
  text << "mtllib " << materialsName;
  text.EndLine();
  text << "o " << objectName;
  text.EndLine();

  const auto triple = [&](std::string_view tag, float x, float y, float z) {
    text << tag << ' ' << x << ' ' << y << ' ' << z;
    return text.EndLine();
  };
  const bool written =
      meter.Next() &&
      ForEachReported(vertices, meter,
                      [&](std::size_t v) {
                        const float* p = &arrays.positions[3 * v];
                        return triple("v", p[0], p[1], p[2]);
                      }) &&
      meter.Next() &&
      ForEachReported(vertices, meter,
                      [&](std::size_t v) {
                        const std::array<float, 3> n = UnitNormal(&arrays.normals[3 * v]);
                        return triple("vn", n[0], n[1], n[2]);
                      }) &&
      meter.Next() &&
      ForEachReported(arrays.texcoords.size() / 2, meter,
                      [&](std::size_t v) {
                        const float* uv = &arrays.texcoords[2 * v];
                        text << "vt " << uv[0] << ' ' << uv[1];
                        return text.EndLine();
                      }) &&
      meter.Next() &&
      WriteObjFaces(mesh, text, meter) && text.Flush();
  if (meter.Cancelled()) return ExportOutcome::kCancelled;
  const bool closed = out.Close(why);
  return written && closed ? ExportOutcome::kWritten : ExportOutcome::kFailed;
}

// The billboard's quads as the OBJ file `file`, the object objectName, with
// the material "billboard" of the library materialsName.
bool WriteObjBillboard(const BillboardPicture& picture, const std::string& materialsName,
                       const std::string& objectName, const std::string& file, std::string& why) {
  FileWriter out;
  if (!out.Open(file, why)) return false;
  const BillboardQuads quads = MakeBillboardQuads(picture);
  TextWriter text(out);
  text << "# " << kTreeName << ": billboard, " << BillboardQuads::kVertices << " vertices, "
       << BillboardQuads::kTriangles << " triangles, Y up";
  text.EndLine();
  text << "mtllib " << materialsName;
  text.EndLine();
  text << "o " << objectName;
  text.EndLine();
  const auto lines = [&](std::string_view tag, const float* values, int size) {
    for (std::size_t v = 0; v < BillboardQuads::kVertices; ++v) {
      text << tag;
      for (int c = 0; c < size; ++c) text << ' ' << values[size * v + c];
      text.EndLine();
    }
  };
  lines("v", quads.positions.data(), 3);
  lines("vn", quads.normals.data(), 3);
  lines("vt", quads.texcoords.data(), 2);
  text << "usemtl " << NameOf(ExportPicture::kBillboard);
  text.EndLine();
  for (std::size_t t = 0; t < BillboardQuads::kTriangles; ++t) {
    text << 'f';
    for (int corner = 0; corner < 3; ++corner) {
      const std::uint32_t v = quads.indices[3 * t + corner] + 1;
      text << ' ' << v << '/' << v << '/' << v;
    }
    text.EndLine();
  }
  const bool written = text.Flush();
  return out.Close(why) && written;
}

// The files of an OBJ export, into temporaries, one for each of its
// MeshExportFiles: the material library, the pictures, the lighter levels
// (whose progress is not reported; a cancel stops them between levels) and
// the tree itself, mesh.
ExportOutcome WriteObj(const ExportedTree& tree, ExportMesh& mesh, const PicturePngs& pngs,
                       const std::string& path, const std::vector<std::string>& temporaries, Meter& meter,
                       std::string& why) {
  const std::string objName = std::filesystem::path(path).filename().string();
  const std::string materialsName = std::filesystem::path(MeshExportFiles(path)[0]).filename().string();
  if (!WriteMaterialLibrary(tree, mesh, objName, temporaries.front(), why)) return ExportOutcome::kFailed;
  std::size_t next = 1;
  for (const std::vector<unsigned char>* png : pngs) {
    if (png && !WriteFileBytes(temporaries[next++],
                               std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), why)) {
      return ExportOutcome::kFailed;
    }
  }
  ExportOutcome outcome = WriteObjMesh(mesh, materialsName, kObjTreeName, temporaries.back(), meter, why);
  const std::size_t fullLeaves = LeafCount(mesh);
  const ExportProgress none;
  for (int level = 1; level <= tree.lods && outcome == ExportOutcome::kWritten; ++level) {
    if (!meter.Report(1.0)) return ExportOutcome::kCancelled;
    // Each level goes through the steps of its own, unreported.
    Meter quiet(none, kObjSteps);
    quiet.Next();
    mesh = ExportMesh();
    if (!MakeMesh(tree, level, fullLeaves, mesh, nullptr, why)) return ExportOutcome::kFailed;
    outcome = WriteObjMesh(mesh, materialsName, LevelName(kObjTreeName, level), temporaries[next++], quiet, why);
  }
  if (outcome == ExportOutcome::kWritten && tree.billboard &&
      !WriteObjBillboard(*tree.billboard, materialsName, LevelName(kObjTreeName, tree.lods + 1),
                         temporaries[next], why)) {
    return ExportOutcome::kFailed;
  }
  return outcome;
}

}  // namespace

std::optional<MeshFormat> MeshFormatOf(std::string_view path) {
  const std::string extension = Lowercase(std::filesystem::path(path).extension().string());
  if (extension == ".glb") return MeshFormat::kGlb;
  if (extension == ".gltf") return MeshFormat::kGltf;
  if (extension == ".obj") return MeshFormat::kObj;
  return std::nullopt;
}

ExportedTree CaptureExportedTree() {
  ExportedTree tree;
  const TreeState& state = TheDocument().State();
  tree.shape = DescribeTree(state);
  for (int p = 0; p < kColourPairCount; ++p) {
    const CTreeRenderer::MaterialData data = CTreeRenderer::MaterialOf(static_cast<ColourPair>(p), state.colours);
    std::copy_n(data.ambient, 4, tree.materials[p].ambient.begin());
    std::copy_n(data.diffuse, 4, tree.materials[p].diffuse.begin());
  }
  return tree;
}

std::array<float, 3> UnitNormal(const float* normal) {
  // In double precision, where no float's square overflows or vanishes.
  const double x = normal[0], y = normal[1], z = normal[2];
  const double length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0.0) || !std::isfinite(length)) return {0.0f, 1.0f, 0.0f};
  return {static_cast<float>(x / length), static_cast<float>(y / length),
          static_cast<float>(z / length)};
}

const char* MaterialName(ColourPair pair) { return kMaterialNames[static_cast<int>(pair)]; }

std::vector<std::size_t> LevelTriangleCounts(const TreeDescription& shape, int lods, bool billboard) {
  ExportedTree tree;
  tree.shape = shape;
  std::vector<std::size_t> counts;
  for (int level = 0; level <= lods; ++level) counts.push_back(CTreeMesh(LevelShape(tree, level)).TriangleCount());
  if (billboard) counts.push_back(BillboardQuads::kTriangles);
  return counts;
}

std::vector<std::string> MeshExportFiles(const std::string& path, bool textures, int lods, bool billboard) {
  const std::optional<MeshFormat> format = MeshFormatOf(path);
  if (!format) return {};
  if (*format != MeshFormat::kObj) return {path};
  // The material library and the pictures first: they are moved into place
  // before the meshes that name them.
  std::vector<std::string> files = {std::filesystem::path(path).replace_extension(".mtl").string()};
  if (textures) {
    files.insert(files.end(), {PictureName(path, NameOf(ExportPicture::kBark)),
                               PictureName(path, NameOf(ExportPicture::kLeaf))});
  }
  if (billboard) files.push_back(PictureName(path, NameOf(ExportPicture::kBillboard)));
  for (int level = 1; level <= lods + (billboard ? 1 : 0); ++level) {
    files.push_back(BesideName(path, "LOD" + std::to_string(level) + ".obj"));
  }
  files.push_back(path);
  return files;
}

std::vector<std::string> MeshExportFiles(const std::string& path, const ExportedTree& tree) {
  return MeshExportFiles(path, tree.textures.enabled, tree.lods, tree.billboard.has_value());
}

bool PrepareExportTextures(ExportTextures& textures, std::string& error) {
  if (!textures.enabled) return true;
  const auto prepare = [&](const std::string& file, const char* what, RgbaPicture (*own)(),
                           std::vector<unsigned char>& png) {
    std::string why;
    if (!png.empty() || (file.empty() ? EncodePng(own(), png, why) : ReadTextureFile(file, png, why))) {
      return true;
    }
    error = file.empty() ? std::string("cannot make the ") + what + " texture: " + why
                         : std::string("the ") + what + " texture " + file + " cannot be used: " + why;
    return false;
  };
  return prepare(textures.barkFile, "bark", DefaultBarkTexture, textures.barkPng) &&
         prepare(textures.leafFile, "leaf", DefaultLeafTexture, textures.leafPng);
}

ExportOutcome WriteTreeMesh(const ExportedTree& tree, const std::string& path,
                            const std::vector<std::string>& temporaries,
                            const ExportProgress& progress, std::string& error) {
  const std::optional<MeshFormat> format = MeshFormatOf(path);
  if (!format || temporaries.size() != MeshExportFiles(path, tree).size()) {
    error = "the name does not end in .glb, .gltf or .obj";
    return ExportOutcome::kFailed;
  }
  if (tree.billboard && !tree.textures.enabled) {
    error = "a billboard is a picture, so it needs textures";
    return ExportOutcome::kFailed;
  }
  // The pictures, if they are not prepared yet.
  ExportedTree prepared;
  const ExportedTree* ready = &tree;
  if (tree.textures.enabled && (tree.textures.barkPng.empty() || tree.textures.leafPng.empty())) {
    prepared = tree;
    if (!PrepareExportTextures(prepared.textures, error)) return ExportOutcome::kFailed;
    ready = &prepared;
  }
  std::vector<unsigned char> billboardPng;
  if (tree.billboard && !EncodePng(tree.billboard->image, billboardPng, error)) {
    error = "cannot make the billboard's picture: " + error;
    return ExportOutcome::kFailed;
  }
  PicturePngs pngs{};
  if (tree.textures.enabled) pngs = {&ready->textures.barkPng, &ready->textures.leafPng, nullptr};
  if (tree.billboard) pngs[static_cast<int>(ExportPicture::kBillboard)] = &billboardPng;
  Meter meter(progress, *format == MeshFormat::kGlb    ? kGlbSteps
                       : *format == MeshFormat::kGltf ? kGltfSteps
                                                      : kObjSteps);
  // The mesh's generation reports a lack of memory itself; its packing into
  // glTF's buffer, tinygltf's encoding and the text buffers throw.
  try {
    ExportMesh mesh;
    if (!meter.Next()) return ExportOutcome::kCancelled;
    // A cancel takes effect once the mesh is made.
    if (!MakeMesh(*ready, 0, 0, mesh, [&](double done) { meter.Report(done); }, error)) {
      return ExportOutcome::kFailed;
    }
    if (meter.Cancelled()) return ExportOutcome::kCancelled;
    if (*format == MeshFormat::kObj) return WriteObj(*ready, mesh, pngs, path, temporaries, meter, error);
    return WriteGltf(*ready, mesh, pngs, *format == MeshFormat::kGlb, temporaries[0], meter, error);
  } catch (const std::bad_alloc&) {
    error = kNoMemory;
    return ExportOutcome::kFailed;
  }
}

ExportOutcome ExportTreeMesh(const ExportedTree& tree, const std::string& path,
                             const ExportProgress& progress, std::string& error) {
  std::vector<OutputFile> files;
  std::vector<std::string> temporaries;
  for (const std::string& name : MeshExportFiles(path, tree)) {
    if (!files.emplace_back(name).Create(error)) return ExportOutcome::kFailed;
    temporaries.push_back(files.back().TemporaryPath());
  }
  std::string why;
  const ExportOutcome outcome = WriteTreeMesh(tree, path, temporaries, progress, why);
  if (outcome == ExportOutcome::kFailed) error = "cannot write " + path + ": " + why;
  if (outcome != ExportOutcome::kWritten) return outcome;
  for (OutputFile& file : files) {
    if (!file.Commit(error)) return ExportOutcome::kFailed;
  }
  return ExportOutcome::kWritten;
}
