#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tree/TreeMesh.h"

// The tree mesh in OpenGL buffer objects, generated into them once per
// change of the tree and drawn with a few draw calls for the whole tree.
//
// The picture is the reference drawing's. The triangles come in its order
// (with a 16-bit depth buffer the first one drawn keeps a pixel where two meet
// at the same depth), and a small vertex program colours each vertex with
// the arithmetic of OpenGL's fixed-function lighting:
//
//   emission + ambient · model ambient
//     + Σ over lights 0 and 1 of (ambient · light ambient + (n · l) · diffuse · light diffuse)
//
// with the colour pair's ambient and diffuse colours, and the light and model
// colours and the emission from the OpenGL state. The one factor that
// depends on geometry, n · l (the normal as the reference gives it, against
// the unit vector to the light; at least 0), does not depend on the eye: the
// lights are positioned in world coordinates right after the eye transform,
// which is rigid, so the eye turns normals and light vectors alike. It is
// computed once, when the mesh is generated. The specular term is 0, since
// every material's specular colour is (0, 0, 0, 1), and with GL_NORMALIZE off
// and no spot or attenuation nothing else enters. Unlit, a vertex takes its
// pair's flat colour. So the lighting switch and the colour commands change
// only the program's colours, and the mesh stays as it is.
//
// OpenGL splits a quad of a segment that the view volume's sides cut along
// its other diagonal, which shades it differently; each Draw gives the
// segments that the view cuts that split, in place in the index buffer.
//
// Only the GPU holds the vertices and triangles; the CPU keeps the layout and
// the boxes round the tree's parts and the side branches' segments that
// finding those segments needs.
//
// The buffers can hold the tree as copies of its shapes instead
// (MeshForm::kCopies, TreeCopies), for frames while the tree changes: a
// tree of millions of vertices is made of a few thousand, and each copy is
// placed and lit on the GPU, with the same arithmetic in single precision.
// Its picture is the mesh's but for rounding, and for the segments that the
// view's sides cut, whose quads keep their own split.
//
// Or they hold the tree's round geometry (MeshForm::kRound, RoundMesh), for
// the Smooth view: each branch a tube with smooth normals, lit per vertex
// with the same arithmetic (n · l computed on the GPU, as for copies). With
// tree rendering the tubes carry Dendrix's own bark picture and the leaf
// cards its leaf, cut out where the leaf is transparent; both pictures
// multiply the colours. Nothing of it is the reference's picture.

// What the buffers hold of a tree: its whole mesh, its shapes and their
// copies, or its round geometry.
enum class MeshForm { kWhole, kCopies, kRound };
inline constexpr int kMeshForms = 3;

class CTreeMeshBuffers {
 public:
  // The colours of the pairs, by ColourPair, RGBA: lit, each pair's ambient
  // and diffuse colour; unlit, its flat colour.
  struct PairColours {
    float ambient[kColourPairCount][4];
    float diffuse[kColourPairCount][4];
    float flat[kColourPairCount][4];
  };

  CTreeMeshBuffers();
  // Deletes the OpenGL objects when the current context holds them; else
  // they are left for the next mesh buffers drawn in their context.
  ~CTreeMeshBuffers();
  CTreeMeshBuffers(const CTreeMeshBuffers&) = delete;
  CTreeMeshBuffers& operator=(const CTreeMeshBuffers&) = delete;

  // Brings the buffers up to date with tree, the shape of revision
  // (CTreeDocument::ShapeRevision), lit by lights 0 and 1 at the world
  // positions lights (w = 1), in form: the mesh is generated afresh when the
  // revision, the level (TreeDescription::droppedLevels) or the form is
  // another, the lights moved, or the current context does not hold the
  // buffers. False when the tree cannot be
  // drawn this way: an OpenGL older than 3.0 or without the vertex program,
  // for copies one without DrawsCopies or a tree with variation (the round
  // geometry is of the whole tree, whatever its droppedLevels), a tree the
  // mesh does not lay out, or no memory. Nothing is held for the
  // current context then.
  bool Update(const TreeDescription& tree, std::uint64_t revision, const float (&lights)[2][4],
              MeshForm form = MeshForm::kWhole);
  // Whether Update would find the buffers up to date.
  bool Holds(std::uint64_t revision, int droppedLevels, MeshForm form) const;
  // Whether the current context can draw copies: OpenGL 4.2, for instances
  // that start anywhere in their buffer.
  static bool DrawsCopies();
  // The shape revision of the mesh in the buffers.
  std::uint64_t Revision() const { return revision_; }
  // After a successful Update: whether the tree has no primitives, and the
  // colour pair of its last one.
  bool Empty() const { return triangles_ == 0; }
  ColourPair LastPair() const { return mesh_->LastPair(); }
  // After a successful Update: the triangles drawn (copies count as the
  // triangles they stand for).
  std::size_t TriangleCount() const { return triangles_; }
  // The mesh in the buffers, generated; null before a successful Update.
  // With copies and the round geometry, its layout only: it has no bounds.
  const CTreeMesh* Mesh() const { return mesh_.get(); }
  MeshForm Form() const { return form_; }

  // The wind that sways the round geometry as it is drawn: its strength
  // (TreeState::wind; 0: none) and the time, in seconds, its gusts are at.
  struct Wind {
    double strength = 0.0;
    double seconds = 0.0;
  };

  // Draws the tree, after a successful Update, with the current matrices,
  // shade model and culling, lit or flat in the pairs' colours, the round
  // geometry swayed by wind. Leaves the OpenGL state as it was, the index
  // buffer's splits aside.
  void Draw(const PairColours& colours, bool lighting, const Wind& wind);

  // How many times the mesh has been generated.
  std::size_t Generations() const { return generations_; }
  // Bytes held now, GPU buffers and CPU memory together, and the most held
  // since this object was made.
  std::size_t MemoryBytes() const;
  std::size_t PeakMemoryBytes() const { return peakBytes_; }

 private:
  // The OpenGL objects that draw the mesh in one context.
  struct GLObjects {
    MeshForm form = MeshForm::kWhole;
    unsigned program = 0;  // the vertex program of the form; 0 for none
    int ambientLocation = -1;
    int diffuseLocation = -1;
    int flatLocation = -1;
    int litLocation = -1;
    int lightsLocation = -1;  // copies and round: the lights' world positions
    int windLocation = -1;    // round: the wind
    int windTimeLocation = -1;
    int windFootLocation = -1;
    unsigned vertexBuffer = 0;
    unsigned indexBuffer = 0;
    unsigned copyBuffer = 0;  // copies: their frames
    unsigned barkTexture = 0;  // the round geometry's pictures
    unsigned leafTexture = 0;
    std::string label;  // marks the vertex buffer, where contexts label objects
    std::size_t vertexBytes = 0;
    std::size_t indexBytes = 0;
    std::size_t copyBytes = 0;

    // Whether the current context holds these objects. Without object
    // labels (before OpenGL 4.3) a context holding objects of the same
    // names passes too.
    bool HeldHere() const;
    void Delete() const;
  };
  // Objects whose mesh buffers went away, or went on to another context,
  // while their own context was not current. Only one thread draws.
  static std::vector<GLObjects>& LeftObjects();

  bool TakeLeftObjects(MeshForm form);
  bool CreateObjects(MeshForm form);
  bool Fill(CTreeMesh& mesh, const float (&lights)[2][4]);
  bool FillCopies(const CTreeMesh& mesh);
  bool FillRound(const TreeDescription& tree);
  void DrawWhole();
  void DrawCopies();
  void DrawRound(const Wind& wind);
  void SplitCutSegments(const std::vector<MeshInView::Cut>& cut);
  void Release();

  std::unique_ptr<CTreeMesh> mesh_;
  MeshForm form_ = MeshForm::kWhole;
  std::vector<TreeCopies::Shape> shapes_;  // with copies: what each draw call draws
  // With the round geometry: the runs of triangles drawn with one picture.
  struct PictureRun {
    std::size_t firstTriangle;
    std::size_t triangleCount;
    bool leaf;
  };
  std::vector<PictureRun> runs_;
  float windFoot_[4] = {};  // the round tree's foot and height, for the wind
  std::size_t triangles_ = 0;
  float lights_[2][4] = {};
  std::size_t generations_ = 0;
  std::uint64_t revision_ = 0;
  std::size_t peakBytes_ = 0;
  // In the context that Update last found or made them in.
  GLObjects objects_;

  // The view the mesh was last placed in, and the segments split for it.
  double clip_[16] = {};
  bool placed_ = false;
  MeshInView view_;
  std::vector<MeshInView::Cut> split_;
};
