#include "tree/TreeMeshBuffers.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>
#include <string_view>

#include "tree/RoundMesh.h"
#include "tree/TreePictures.h"

namespace {

// What the GPU holds of a vertex: where it is, n · l of lights 0 and 1, and
// its colour pair.
struct GpuVertex {
  float position[3];
  float diffuse[2];
  std::uint8_t pair;
  std::uint8_t unused[3];
};
static_assert(sizeof(GpuVertex) == 24);

// Generic attributes that no conventional one aliases on any driver; the
// copies' frames take four that alias only texture coordinates, which the
// tree pane does not send.
constexpr GLuint kDiffuseAttribute = 6;
constexpr GLuint kPairAttribute = 7;
constexpr GLuint kCopyAttribute = 8;  // and the three after it
// The round geometry's wind data; they alias only texture coordinates that
// it does not send.
constexpr GLuint kWindAttribute = 12;
constexpr GLuint kPivotAttribute = 13;

static_assert(kColourPairCount == 5, "the vertex programs hold five colour pairs");
// The colour of a vertex: lit, from n · l of lights 0 and 1 (diffuse, at
// least 0) with the arithmetic of fixed-function lighting; unlit, its pair's
// flat colour. Diffuse computes n · l for a light as DiffuseFactor does.
constexpr const char* kColouring = R"(#version 120
uniform vec4 pairAmbient[5];
uniform vec4 pairDiffuse[5];
uniform vec4 pairFlat[5];
uniform bool lit;
float Diffuse(vec3 n, vec3 p, vec3 light) {
  vec3 toLight = light - p;
  float len = length(toLight);
  return len > 0.0 ? max(0.0, dot(n, toLight) / len) : 0.0;
}
vec4 Colour(int p, vec2 diffuse) {
  if (!lit) return pairFlat[p];
  vec3 a = pairAmbient[p].rgb;
  vec3 d = pairDiffuse[p].rgb;
  // The terms in the order fixed-function lighting adds them up.
  vec3 c = gl_FrontMaterial.emission.rgb + a * gl_LightModel.ambient.rgb;
  c += a * gl_LightSource[0].ambient.rgb;
  c += diffuse.x * (d * gl_LightSource[0].diffuse.rgb);
  c += a * gl_LightSource[1].ambient.rgb;
  c += diffuse.y * (d * gl_LightSource[1].diffuse.rgb);
  return vec4(c, pairDiffuse[p].a);
}
)";
// The whole mesh: vertices in world coordinates with n · l computed once.
constexpr const char* kWholeMesh = R"(
attribute vec2 diffuse;  // n · l of lights 0 and 1, at least 0
attribute float pair;
void main() {
  gl_Position = ftransform();
  gl_FrontColor = Colour(int(pair), diffuse);
}
)";
// The copies: each vertex of a shape placed by its copy's frame, and n · l
// computed here as DiffuseFactor computes it for the whole mesh.
constexpr const char* kCopies = R"(
attribute float pair;
attribute vec3 copyOrigin;
attribute vec3 copyX;
attribute vec3 copyY;
attribute vec3 copyZ;
uniform vec3 lightAt[2];
void main() {
  vec3 p = copyOrigin + gl_Vertex.x * copyX + gl_Vertex.y * copyY + gl_Vertex.z * copyZ;
  vec3 n = gl_Normal.x * copyX + gl_Normal.y * copyY + gl_Normal.z * copyZ;
  gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
  gl_FrontColor = Colour(int(pair), vec2(Diffuse(n, p, lightAt[0]), Diffuse(n, p, lightAt[1])));
}
)";
// The round geometry: vertices in world coordinates with their normals, and
// the pictures' coordinates for the fixed-function texturing after it.
//
// The wind sways them as game engines' foliage shaders do, from the same
// data an export carries: the whole tree leans with the wind by the square
// of a vertex's height over the foot (the main bending, which moves every
// branch with the trunk), each branch swings about its pivot by its bend
// and its own phase, and the leaf cards flutter by theirs. The wind blows
// along +x; its gusts are sines of the time, slow for the tree, quicker for
// the branches, fast for the leaves.
constexpr const char* kRound = R"(
attribute float pair;
attribute vec4 wind;  // bend, phase, flutter, order
attribute vec3 pivot;
uniform vec3 lightAt[2];
uniform float windStrength;
uniform float windTime;
uniform vec4 windFoot;  // the tree's foot, and its height
vec3 Swayed(vec3 p) {
  if (windStrength <= 0.0) return p;
  float t = windTime;
  float phase = 6.2831853 * wind.y;
  float height = clamp((p.y - windFoot.y) / windFoot.w, 0.0, 1.0);
  vec3 lean = vec3(0.6 + 0.4 * sin(0.9 * t), 0.0, 0.25 * sin(0.55 * t + 1.0));
  vec3 moved = p + windStrength * 0.04 * windFoot.w * height * height * lean;
  float reach = length(p - pivot);
  vec3 swing = vec3(sin(2.1 * t + phase), 0.3 * sin(1.7 * t + 2.0 * phase), 0.5 * sin(1.9 * t + 3.0 * phase));
  moved += windStrength * 0.08 * wind.x * reach * swing;
  moved += windStrength * 0.006 * wind.z * sin(11.0 * t + 40.0 * phase + 60.0 * (p.x + p.z)) * gl_Normal;
  return moved;
}
void main() {
  vec3 p = gl_Vertex.xyz;
  gl_Position = gl_ModelViewProjectionMatrix * vec4(Swayed(p), 1.0);
  gl_FrontColor = Colour(int(pair), vec2(Diffuse(gl_Normal, p, lightAt[0]), Diffuse(gl_Normal, p, lightAt[1])));
  gl_TexCoord[0] = gl_MultiTexCoord0;
}
)";

// What the GPU holds of a vertex of the round geometry.
struct RoundVertex {
  float position[3];
  float normal[3];
  float texcoord[2];
  float wind[4];  // bend, phase, flutter, order
  float pivot[3];
  std::uint8_t pair;
  std::uint8_t unused[3];
};
static_assert(sizeof(RoundVertex) == 64);

// The round geometry the Smooth view draws: the trunk's rings of this many
// sides, this many metres (world units) of bark to a repeat of its picture,
// and this many leaf cards for each leaf.
constexpr int kRoundSides = 12;
constexpr double kRoundBarkTiling = 0.25;
constexpr int kRoundLeafCards = 4;

struct GLVersion {
  int major = 0;
  int minor = 0;
  bool AtLeast(int a, int b) const { return major > a || (major == a && minor >= b); }
};

GLVersion CurrentVersion() {
  GLVersion version;
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!text || std::sscanf(text, "%d.%d", &version.major, &version.minor) != 2) return {};
  return version;
}

// Object labels (OpenGL 4.3) tell this process's buffers from another
// context's buffers of the same name.
bool CanLabel(const GLVersion& version) { return version.AtLeast(4, 3); }

// The vertex program of form, linked, or 0.
GLuint MakeProgram(MeshForm form) {
  const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
  const char* sources[2] = {kColouring, form == MeshForm::kWhole    ? kWholeMesh
                                        : form == MeshForm::kCopies ? kCopies
                                                                    : kRound};
  glShaderSource(shader, 2, sources, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    glDeleteShader(shader);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glDeleteShader(shader);  // goes with the program
  glBindAttribLocation(program, kDiffuseAttribute, "diffuse");
  glBindAttribLocation(program, kPairAttribute, "pair");
  glBindAttribLocation(program, kWindAttribute, "wind");
  glBindAttribLocation(program, kPivotAttribute, "pivot");
  const char* copyFrame[4] = {"copyOrigin", "copyX", "copyY", "copyZ"};
  for (GLuint a = 0; a < 4; ++a) glBindAttribLocation(program, kCopyAttribute + a, copyFrame[a]);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// n · l for the light at `light`: the vertex's normal as it is against the
// unit vector from the vertex to the light; 0 when the light is behind. In
// single precision, as OpenGL computes it.
float DiffuseFactor(const MeshVertex& v, const float (&light)[4]) {
  float toLight[3], squared = 0.0f, dot = 0.0f;
  for (int r = 0; r < 3; ++r) {
    toLight[r] = light[r] - v.position[r];
    squared += toLight[r] * toLight[r];
    dot += v.normal[r] * toLight[r];
  }
  const float length = std::sqrt(squared);
  return length > 0.0f ? std::max(0.0f, dot / length) : 0.0f;
}

// Writes the primitives into the mapped buffers.
class BufferSink : public TreeMeshSink {
 public:
  BufferSink(GpuVertex* vertices, std::uint32_t* indices, const float (&lights)[2][4])
      : vertices_(vertices), indices_(indices), lights_(lights) {}

  void Put(const MeshPrimitive& primitive) override {
    // Field after field, straight into the buffer.
    for (std::size_t i = 0; i < primitive.vertices.size(); ++i) {
      const MeshVertex& v = primitive.vertices[i];
      GpuVertex& out = vertices_[primitive.firstVertex + i];
      std::copy_n(v.position, 3, out.position);
      for (int l = 0; l < 2; ++l) out.diffuse[l] = DiffuseFactor(v, lights_[l]);
      out.pair = static_cast<std::uint8_t>(primitive.pair);
      std::fill_n(out.unused, 3, std::uint8_t{0});
    }
    std::uint32_t* indices = indices_ + 3 * std::size_t{primitive.firstTriangle};
    for (std::size_t i = 0; i < primitive.triangles.size(); ++i) {
      indices[i] = primitive.firstVertex + primitive.triangles[i];
    }
  }

 private:
  GpuVertex* vertices_;
  std::uint32_t* indices_;
  const float (&lights_)[2][4];
};

// The matrix from world to clip coordinates: the projection times the
// modelview, which holds only the eye transform.
void ClipMatrix(double (&clip)[16]) {
  double modelview[16], projection[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      clip[4 * c + r] = 0.0;
      for (int k = 0; k < 4; ++k) clip[4 * c + r] += projection[4 * k + r] * modelview[4 * c + k];
    }
  }
}

const void* Offset(std::size_t bytes) { return reinterpret_cast<const void*>(bytes); }

// A texture of picture, mipmapped, wrapping as wrap says; the binding is
// left as it was.
GLuint MakeTexture(const RgbaPicture& picture, GLint wrap) {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               picture.rgba.data());
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return texture;
}

}  // namespace

CTreeMeshBuffers::CTreeMeshBuffers() = default;

CTreeMeshBuffers::~CTreeMeshBuffers() { Release(); }


bool CTreeMeshBuffers::GLObjects::HeldHere() const {
  if (!program || !glIsBuffer(vertexBuffer) || !glIsBuffer(indexBuffer) || !glIsProgram(program)) {
    return false;
  }
  if (!CanLabel(CurrentVersion())) return true;
  char text[64] = {};
  GLsizei length = 0;
  glGetObjectLabel(GL_BUFFER, vertexBuffer, sizeof text, &length, text);
  return std::string_view(text, length) == label;
}

void CTreeMeshBuffers::GLObjects::Delete() const {
  const GLuint buffers[3] = {vertexBuffer, indexBuffer, copyBuffer};
  glDeleteBuffers(3, buffers);  // names of 0 are left alone
  const GLuint textures[2] = {barkTexture, leafTexture};
  glDeleteTextures(2, textures);
  glDeleteProgram(program);
}

std::vector<CTreeMeshBuffers::GLObjects>& CTreeMeshBuffers::LeftObjects() {
  static std::vector<GLObjects> left;
  return left;
}

// Takes over the first objects of form left in the current context and
// deletes the others there.
bool CTreeMeshBuffers::TakeLeftObjects(MeshForm form) {
  std::vector<GLObjects>& left = LeftObjects();
  for (auto it = left.begin(); it != left.end();) {
    if (!it->HeldHere()) {
      ++it;
      continue;
    }
    if (objects_.program || it->form != form) {
      it->Delete();
    } else {
      objects_ = std::move(*it);
    }
    it = left.erase(it);
  }
  return objects_.program != 0;
}

bool CTreeMeshBuffers::CreateObjects(MeshForm form) {
  GLObjects made;
  made.form = form;
  made.program = MakeProgram(form);
  if (!made.program) return false;
  made.ambientLocation = glGetUniformLocation(made.program, "pairAmbient");
  made.diffuseLocation = glGetUniformLocation(made.program, "pairDiffuse");
  made.flatLocation = glGetUniformLocation(made.program, "pairFlat");
  made.litLocation = glGetUniformLocation(made.program, "lit");
  made.lightsLocation = glGetUniformLocation(made.program, "lightAt");
  made.windLocation = glGetUniformLocation(made.program, "windStrength");
  made.windTimeLocation = glGetUniformLocation(made.program, "windTime");
  made.windFootLocation = glGetUniformLocation(made.program, "windFoot");
  GLuint buffers[3] = {};
  glGenBuffers(form == MeshForm::kCopies ? 3 : 2, buffers);
  made.vertexBuffer = buffers[0];
  made.indexBuffer = buffers[1];
  made.copyBuffer = buffers[2];
  // Binding makes the buffers; the caller restores the bindings.
  glBindBuffer(GL_ARRAY_BUFFER, made.vertexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, made.indexBuffer);
  if (form == MeshForm::kRound) {
    made.barkTexture = MakeTexture(DefaultBarkTexture(), GL_REPEAT);
    made.leafTexture = MakeTexture(DefaultLeafTexture(), GL_CLAMP_TO_EDGE);
  }
  // A label of its own for every pair of buffers made in the process.
  static std::atomic<unsigned long> count{0};
  made.label = "dendrix tree mesh " + std::to_string(++count);
  if (CanLabel(CurrentVersion())) {
    glObjectLabel(GL_BUFFER, made.vertexBuffer, static_cast<GLsizei>(made.label.size()),
                  made.label.data());
  }
  objects_ = std::move(made);
  return true;
}

void CTreeMeshBuffers::Release() {
  if (objects_.HeldHere()) {
    objects_.Delete();
  } else if (objects_.program) {
    LeftObjects().push_back(std::move(objects_));
  }
  objects_ = {};
  mesh_.reset();
  shapes_ = {};
  runs_ = {};
  triangles_ = 0;
  placed_ = false;
  view_ = {};
  split_ = {};
}

bool CTreeMeshBuffers::DrawsCopies() { return CurrentVersion().AtLeast(4, 2); }

bool CTreeMeshBuffers::Holds(std::uint64_t revision, int droppedLevels, MeshForm form) const {
  return mesh_ && revision == revision_ && form == form_ &&
         mesh_->Description().droppedLevels == droppedLevels && objects_.HeldHere();
}

bool CTreeMeshBuffers::Update(const TreeDescription& tree, std::uint64_t revision,
                              const float (&lights)[2][4], MeshForm form) {
  if (!CurrentVersion().AtLeast(3, 0)) return false;
  if (Holds(revision, tree.droppedLevels, form) &&
      std::equal(&lights[0][0], &lights[0][0] + 8, &lights_[0][0])) {
    return true;
  }
  bool held = objects_.HeldHere();
  // Objects that the current context does not hold belong to another
  // context, or to one that is gone.
  if (!held && objects_.program) {
    LeftObjects().push_back(std::move(objects_));
    objects_ = {};
  }
  // Those of the other form have no more use.
  if (held && objects_.form != form) {
    objects_.Delete();
    objects_ = {};
    held = false;
  }

  bool made = false;
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  try {
    auto mesh = std::make_unique<CTreeMesh>(tree);
    const bool drawable = form != MeshForm::kCopies || (DrawsCopies() && tree.variation.Off());
    if (drawable && mesh->Valid() && (held || TakeLeftObjects(form) || CreateObjects(form))) {
      triangles_ = mesh->TriangleCount();
      made = form == MeshForm::kWhole    ? Fill(*mesh, lights)
             : form == MeshForm::kCopies ? FillCopies(*mesh)
                                         : FillRound(tree);
    }
    if (made) {
      mesh_ = std::move(mesh);
      form_ = form;
    }
  } catch (const std::bad_alloc&) {
  }
  glPopClientAttrib();
  if (!made) {
    Release();
    return false;
  }
  std::copy(&lights[0][0], &lights[0][0] + 8, &lights_[0][0]);
  revision_ = revision;
  ++generations_;
  // The index buffer holds the mesh's own splits again.
  placed_ = false;
  split_.clear();
  peakBytes_ = std::max(peakBytes_, MemoryBytes());
  return true;
}

bool CTreeMeshBuffers::Fill(CTreeMesh& mesh, const float (&lights)[2][4]) {
  const std::size_t vertexBytes = mesh.VertexCount() * sizeof(GpuVertex);
  const std::size_t indexBytes = 3 * mesh.TriangleCount() * sizeof(std::uint32_t);
  glBindBuffer(GL_ARRAY_BUFFER, objects_.vertexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, objects_.indexBuffer);
  // A buffer of the right size is written over in place.
  if (vertexBytes != objects_.vertexBytes) {
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBytes), nullptr, GL_STATIC_DRAW);
    objects_.vertexBytes = vertexBytes;
  }
  if (indexBytes != objects_.indexBytes) {
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexBytes), nullptr,
                 GL_STATIC_DRAW);
    objects_.indexBytes = indexBytes;
  }
  if (vertexBytes == 0) return true;

  // Mapping fails where the buffers got no storage (no memory).
  constexpr GLbitfield kWrite = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
  auto* vertices = static_cast<GpuVertex*>(
      glMapBufferRange(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertexBytes), kWrite));
  auto* indices = static_cast<std::uint32_t*>(
      glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indexBytes), kWrite));
  bool generated = false;
  if (vertices && indices) {
    try {
      BufferSink sink(vertices, indices, lights);
      mesh.Generate(sink);
      generated = true;
    } catch (const std::bad_alloc&) {
    }
  }
  // Unmapping fails when the contents were lost meanwhile.
  const bool keptVertices = vertices && glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
  const bool keptIndices = indices && glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER) == GL_TRUE;
  return generated && keptVertices && keptIndices;
}

void CTreeMeshBuffers::Draw(const PairColours& colours, bool lighting, const Wind& wind) {
  if (Empty()) return;
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  GLint previousProgram = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
  glUseProgram(objects_.program);
  glUniform4fv(objects_.ambientLocation, kColourPairCount, colours.ambient[0]);
  glUniform4fv(objects_.diffuseLocation, kColourPairCount, colours.diffuse[0]);
  glUniform4fv(objects_.flatLocation, kColourPairCount, colours.flat[0]);
  glUniform1i(objects_.litLocation, lighting ? 1 : 0);
  if (form_ != MeshForm::kWhole) {
    const float lightsAt[2][3] = {{lights_[0][0], lights_[0][1], lights_[0][2]},
                                  {lights_[1][0], lights_[1][1], lights_[1][2]}};
    glUniform3fv(objects_.lightsLocation, 2, lightsAt[0]);
  }
  switch (form_) {
    case MeshForm::kWhole: DrawWhole(); break;
    case MeshForm::kCopies: DrawCopies(); break;
    case MeshForm::kRound: DrawRound(wind); break;
  }
  glUseProgram(static_cast<GLuint>(previousProgram));
  glPopClientAttrib();
}

void CTreeMeshBuffers::DrawWhole() {
  double clip[16];
  ClipMatrix(clip);
  if (!placed_ || !std::equal(clip, clip + 16, clip_)) {
    mesh_->Place(clip, view_);
    std::copy(clip, clip + 16, clip_);
    placed_ = true;
    peakBytes_ = std::max(peakBytes_, MemoryBytes());
  }
  glBindBuffer(GL_ARRAY_BUFFER, objects_.vertexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, objects_.indexBuffer);
  SplitCutSegments(view_.cut);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(GpuVertex), Offset(offsetof(GpuVertex, position)));
  glEnableVertexAttribArray(kDiffuseAttribute);
  glVertexAttribPointer(kDiffuseAttribute, 2, GL_FLOAT, GL_FALSE, sizeof(GpuVertex),
                        Offset(offsetof(GpuVertex, diffuse)));
  // Four bytes, a format that every GPU fetches as it is; the program reads
  // the first.
  glEnableVertexAttribArray(kPairAttribute);
  glVertexAttribPointer(kPairAttribute, 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(GpuVertex),
                        Offset(offsetof(GpuVertex, pair)));
  for (const MeshInView::Range& range : view_.visible) {
    glDrawRangeElements(GL_TRIANGLES, range.firstVertex, range.lastVertex,
                        static_cast<GLsizei>(3 * range.triangleCount), GL_UNSIGNED_INT,
                        Offset(3 * std::size_t{range.firstTriangle} * sizeof(std::uint32_t)));
  }
}

void CTreeMeshBuffers::DrawCopies() {
  using Vertex = TreeCopies::Vertex;
  glBindBuffer(GL_ARRAY_BUFFER, objects_.vertexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, objects_.indexBuffer);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(Vertex), Offset(offsetof(Vertex, vertex) + offsetof(MeshVertex, position)));
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, sizeof(Vertex), Offset(offsetof(Vertex, vertex) + offsetof(MeshVertex, normal)));
  glEnableVertexAttribArray(kPairAttribute);
  glVertexAttribPointer(kPairAttribute, 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(Vertex), Offset(offsetof(Vertex, pair)));
  // One frame per copy, the shape's vertices for each.
  glBindBuffer(GL_ARRAY_BUFFER, objects_.copyBuffer);
  for (GLuint a = 0; a < 4; ++a) {
    glEnableVertexAttribArray(kCopyAttribute + a);
    glVertexAttribPointer(kCopyAttribute + a, 3, GL_FLOAT, GL_FALSE, sizeof(TreeCopies::Copy),
                          Offset(a * 3 * sizeof(float)));
    glVertexAttribDivisor(kCopyAttribute + a, 1);
  }
  for (const TreeCopies::Shape& shape : shapes_) {
    if (shape.indexCount == 0 || shape.copyCount == 0) continue;
    glDrawElementsInstancedBaseInstance(GL_TRIANGLES, static_cast<GLsizei>(shape.indexCount), GL_UNSIGNED_INT,
                                        Offset(std::size_t{shape.firstIndex} * sizeof(std::uint32_t)),
                                        static_cast<GLsizei>(shape.copyCount), shape.firstCopy);
  }
  // The divisors are no part of what the client attributes restore.
  for (GLuint a = 0; a < 4; ++a) glVertexAttribDivisor(kCopyAttribute + a, 0);
}

bool CTreeMeshBuffers::FillCopies(const CTreeMesh& mesh) {
  TreeCopies copies;
  if (!mesh.GenerateCopies(copies)) return false;
  // Each buffer gets the size it must have, or none when there is no memory.
  const auto fill = [](GLenum target, GLuint buffer, const auto& data, std::size_t& bytes) {
    bytes = data.size() * sizeof(data[0]);
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data.data(), GL_DYNAMIC_DRAW);
    GLint64 size = 0;
    glGetBufferParameteri64v(target, GL_BUFFER_SIZE, &size);
    return static_cast<std::size_t>(size) == bytes;
  };
  const bool filled = fill(GL_ARRAY_BUFFER, objects_.vertexBuffer, copies.vertices, objects_.vertexBytes) &&
                      fill(GL_ELEMENT_ARRAY_BUFFER, objects_.indexBuffer, copies.indices, objects_.indexBytes) &&
                      fill(GL_ARRAY_BUFFER, objects_.copyBuffer, copies.copies, objects_.copyBytes);
  shapes_ = std::move(copies.shapes);
  return filled;
}

bool CTreeMeshBuffers::FillRound(const TreeDescription& tree) {
  TreeSkeleton skeleton;
  if (!BuildTreeSkeleton(tree, skeleton)) return false;
  TreeMeshArrays arrays;
  // The wind leans the tree about its foot, by the height over it.
  const Vec3 foot = tree.stroke.empty() ? Vec3() : tree.stroke.front();
  const float windFoot[4] = {static_cast<float>(foot.x), static_cast<float>(foot.y), static_cast<float>(foot.z), 1.0f};
  std::copy_n(windFoot, 4, windFoot_);
  if (!skeleton.segments.empty()) {
    const TreeLevel whole = CLevelPlanner(skeleton, RoundSegmentCosts(skeleton, kRoundSides),
                                          RoundCardCost(kRoundLeafCards))
                                .Level(0);
    RoundMeshOptions options;
    options.sides = kRoundSides;
    options.barkTiling = kRoundBarkTiling;
    options.leafCards = kRoundLeafCards;
    options.seed = tree.variation.seed;
    options.wind = true;
    // The cards shade as one crown about the middle of the tree's box.
    const MeshBounds box = RoundLevelBounds(skeleton, whole, options);
    for (int r = 0; r < 3; ++r) options.crown[r] = 0.5f * (box.low[r] + box.high[r]);
    windFoot_[3] = std::max(box.high[1] - windFoot_[1], 1e-3f);
    if (!GenerateRoundLevel(skeleton, whole, options, arrays)) return false;
  }
  std::vector<RoundVertex> vertices(arrays.positions.size() / 3);
  for (std::size_t v = 0; v < vertices.size(); ++v) {
    std::copy_n(&arrays.positions[3 * v], 3, vertices[v].position);
    std::copy_n(&arrays.normals[3 * v], 3, vertices[v].normal);
    std::copy_n(&arrays.texcoords[2 * v], 2, vertices[v].texcoord);
    const WindVertex& wind = arrays.wind[v];
    const float windData[4] = {wind.bend, wind.phase, wind.flutter, wind.order};
    std::copy_n(windData, 4, vertices[v].wind);
    std::copy_n(wind.pivot, 3, vertices[v].pivot);
  }
  triangles_ = arrays.trianglePairs.size();
  runs_.clear();
  for (std::size_t t = 0; t < triangles_; ++t) {
    const ColourPair pair = arrays.trianglePairs[t];
    for (int c = 0; c < 3; ++c) vertices[arrays.indices[3 * t + c]].pair = static_cast<std::uint8_t>(pair);
    const bool leaf = pair == ColourPair::kLeaf;
    if (runs_.empty() || runs_.back().leaf != leaf) runs_.push_back({t, 0, leaf});
    ++runs_.back().triangleCount;
  }
  // Each buffer gets the size it must have, or none when there is no memory.
  const auto fill = [](GLenum target, GLuint buffer, const auto& data, std::size_t& bytes) {
    bytes = data.size() * sizeof(data[0]);
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data.data(), GL_STATIC_DRAW);
    GLint64 size = 0;
    glGetBufferParameteri64v(target, GL_BUFFER_SIZE, &size);
    return static_cast<std::size_t>(size) == bytes;
  };
  return fill(GL_ARRAY_BUFFER, objects_.vertexBuffer, vertices, objects_.vertexBytes) &&
         fill(GL_ELEMENT_ARRAY_BUFFER, objects_.indexBuffer, arrays.indices, objects_.indexBytes);
}

void CTreeMeshBuffers::DrawRound(const Wind& wind) {
  glBindBuffer(GL_ARRAY_BUFFER, objects_.vertexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, objects_.indexBuffer);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(RoundVertex), Offset(offsetof(RoundVertex, position)));
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, sizeof(RoundVertex), Offset(offsetof(RoundVertex, normal)));
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, sizeof(RoundVertex), Offset(offsetof(RoundVertex, texcoord)));
  glEnableVertexAttribArray(kPairAttribute);
  glVertexAttribPointer(kPairAttribute, 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(RoundVertex),
                        Offset(offsetof(RoundVertex, pair)));
  glEnableVertexAttribArray(kWindAttribute);
  glVertexAttribPointer(kWindAttribute, 4, GL_FLOAT, GL_FALSE, sizeof(RoundVertex), Offset(offsetof(RoundVertex, wind)));
  glEnableVertexAttribArray(kPivotAttribute);
  glVertexAttribPointer(kPivotAttribute, 3, GL_FLOAT, GL_FALSE, sizeof(RoundVertex),
                        Offset(offsetof(RoundVertex, pivot)));
  glUniform1f(objects_.windLocation, static_cast<float>(wind.strength));
  glUniform1f(objects_.windTimeLocation, static_cast<float>(wind.seconds));
  glUniform4fv(objects_.windFootLocation, 1, windFoot_);
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT);
  glActiveTexture(GL_TEXTURE0);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glAlphaFunc(GL_GREATER, 0.5f);
  for (const PictureRun& run : runs_) {
    // Polygon rendering's plain colours have no pictures and no leaves.
    if (mesh_->Description().polygonMode) {
      glDisable(GL_TEXTURE_2D);
    } else {
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, run.leaf ? objects_.leafTexture : objects_.barkTexture);
    }
    if (run.leaf) {
      glEnable(GL_ALPHA_TEST);
    } else {
      glDisable(GL_ALPHA_TEST);
    }
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * run.triangleCount), GL_UNSIGNED_INT,
                   Offset(3 * run.firstTriangle * sizeof(std::uint32_t)));
  }
  glPopAttrib();
}

// Gives the segments in cut the split of a clipped quad, and those that had
// it but are not cut now the mesh's own split back. Both lists are in
// drawing order.
void CTreeMeshBuffers::SplitCutSegments(const std::vector<MeshInView::Cut>& cut) {
  const auto write = [](const MeshInView::Cut& segment, const auto& triangles) {
    std::uint32_t indices[3 * kSegmentTriangleCount];
    for (std::size_t i = 0; i < std::size(indices); ++i) {
      indices[i] = segment.firstVertex + triangles[i];
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER,
                    static_cast<GLintptr>(3 * std::size_t{segment.firstTriangle} *
                                          sizeof(std::uint32_t)),
                    sizeof indices, indices);
  };
  auto before = split_.begin();
  auto now = cut.begin();
  while (before != split_.end() || now != cut.end()) {
    if (now == cut.end() ||
        (before != split_.end() && before->firstTriangle < now->firstTriangle)) {
      write(*before++, kSegmentTriangles);
    } else if (before == split_.end() || now->firstTriangle < before->firstTriangle) {
      write(*now++, kCutSegmentTriangles);
    } else {
      ++before;
      ++now;
    }
  }
  split_ = cut;
}

std::size_t CTreeMeshBuffers::MemoryBytes() const {
  return sizeof(*this) + objects_.vertexBytes + objects_.indexBytes + objects_.copyBytes +
         (mesh_ ? mesh_->MemoryBytes() : 0) + shapes_.capacity() * sizeof(TreeCopies::Shape) +
         runs_.capacity() * sizeof(PictureRun) +
         view_.visible.capacity() * sizeof(MeshInView::Range) +
         (view_.cut.capacity() + split_.capacity()) * sizeof(MeshInView::Cut);
}
