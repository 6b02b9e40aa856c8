/*
 * Writes a tree's export as Wavefront OBJ text: a material library, the PNG pictures, the tree's
 * mesh, one mesh for each lighter level and, when asked, a billboard, each into a temporary file
 * the caller names. WriteObj sets the order and the slots. The library goes to the first temporary
 * and the pictures to the ones after it. The tree's mesh goes to the last temporary, and the
 * levels and billboard take the slots that follow the pictures. All text goes through TextWriter,
 * which gathers lines and hands them to a FileWriter in slices. The mesh steps report to a Meter,
 * and a cancel there ends writing with kCancelled.
 */
#include "files/ObjWriter.h"

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "files/OutputFile.h"

namespace mesh_export {

// Swaps the file name for its stem, "_" and what, in the same folder, so the extension is dropped:
// "out/oak.obj" with "bark.png" gives "out/oak_bark.png".
std::string BesideName(const std::string& objPath, const std::string& what) {
  std::filesystem::path path(objPath);
  return path.replace_filename(path.stem().string() + "_" + what).string();
}
// With what "leaf" and objPath "oak.obj" this gives "oak_leaf.png".
std::string PictureName(const std::string& objPath, const char* what) {
  return BesideName(objPath, what + std::string(".png"));
}

namespace {

// Text gathered in a buffer and written to a FileWriter when the buffer is
// full. Numbers are written in the shortest form that reads back as the
// same float.
class TextWriter {
 public:
  // The room past kWriteSlice lets the line that crosses the slice be appended before EndLine
  // flushes it.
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
    // With no format given, to_chars writes the shortest text that reads back as the same value.
    // 32 characters hold that for a double and the 20 digits of a 64-bit unsigned.
    char digits[32];
    const auto [end, status] = std::to_chars(digits, digits + sizeof digits, value);
    if (status == std::errc()) text_.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    return *this;
  }
  // Ends a line, and writes the buffer out once it is full.
  bool EndLine() {
    text_ += '\n';
    // Nothing is written until the buffer reaches kWriteSlice, so below it this returns true. Past
    // it, the result is whether the flush succeeded.
    return text_.size() < kWriteSlice || Flush();
  }
  bool Flush() {
    const bool written = file_.Write(text_.data(), text_.size());
    // The buffer is emptied even when the write fails. The FileWriter then ignores later writes
    // and keeps the first failure for Close.
    text_.clear();
    return written;
  }

 private:
  // Held by reference, so the FileWriter must outlive this writer.
  FileWriter& file_;
  std::string text_;
};

// The material library: each material with the colours the tree pane shows
// (white for a texture written as it is).
bool WriteMaterialLibrary(const ExportJob& job, const ExportMesh& mesh, const std::string& objectName,
                          const std::string& objName, const std::string& file, std::string& why) {
  const ExportedTree& tree = job.tree;
  FileWriter out;
  if (!out.Open(file, why)) return false;
  TextWriter text(out);
  // The line's return is ignored here, as in the rest of this function; a failure is kept by the
  // FileWriter and comes back from Close.
  text << "# " << objectName << ", exported by Dendrix: materials";
  text.EndLine();
  // Only red, green and blue are written; the fourth component is left out.
  const auto rgb = [&](std::string_view name, const std::array<float, 4>& colour) {
    text << name << ' ' << colour[0] << ' ' << colour[1] << ' ' << colour[2];
    text.EndLine();
  };
  // A material of the colours ambient and diffuse, with the picture named
  // what (its alpha cutting it out where cut), or none.
  const auto material = [&](const char* name, const std::array<float, 4>& ambient,
                            const std::array<float, 4>& diffuse, const char* what, bool cut) {
    // The blank line separates this material from the one before it.
    text.EndLine();
    text << "newmtl " << name;
    text.EndLine();
    rgb("Ka", ambient);
    rgb("Kd", diffuse);
    // Black specular colour, and "d 1" makes the material fully opaque; a cut-out material takes
    // its transparency from map_d instead.
    rgb("Ks", {0.0f, 0.0f, 0.0f, 1.0f});
    text << "d 1";
    text.EndLine();
    // Colour with ambient light, no highlight.
    text << "illum 1";
    text.EndLine();
    if (!what) return;
    // objName is a bare file name, so the picture is named relative to the OBJ's folder.
    const std::string picture = PictureName(objName, what);
    text << "map_Kd " << picture;
    text.EndLine();
    if (cut) {
      text << "map_d " << picture;
      text.EndLine();
    }
  };
  const std::array<float, 4> white = {1.0f, 1.0f, 1.0f, 1.0f};
  for (int p = 0; p < kColourPairCount; ++p) {
    // This skip matches the one in WriteObjFaces, so each usemtl there names a material written
    // here.
    if (mesh.pairTriangles[p] == 0) continue;
    const bool leaf = PictureOf(p) == ExportPicture::kLeaf;
    // Colours are kept when textures are off, or when the texture is tinted; otherwise they are
    // white so the texture shows unchanged.
    const bool tinted = !tree.textures.enabled || tree.textures.Tinted(leaf);
    material(MaterialName(static_cast<ColourPair>(p)), tinted ? tree.materials[p].ambient : white,
             tinted ? tree.materials[p].diffuse : white, tree.textures.enabled ? NameOf(PictureOf(p)) : nullptr,
             leaf);
  }
  if (job.billboard) {
    // The picture as it is, untinted.
    const char* name = NameOf(ExportPicture::kBillboard);
    // The billboard's material and picture share one name.
    material(name, white, white, name, true);
  }
  // The flush result is not checked; Close below reports the first failure.
  text.Flush();
  return out.Close(why);
}

// The triangles, material by material, each in drawing order.
bool WriteObjFaces(const ExportMesh& mesh, TextWriter& text, Meter& meter) {
  const TreeMeshArrays& arrays = mesh.arrays;
  // trianglePairs holds one entry per triangle, so its size is the triangle count.
  const std::size_t triangles = arrays.trianglePairs.size();
  std::size_t written = 0;
  // The triangles are scanned once for each colour pair that has any, which groups them under one
  // usemtl each while keeping their order.
  for (int p = 0; p < kColourPairCount; ++p) {
    if (mesh.pairTriangles[p] == 0) continue;
    text << "usemtl " << MaterialName(static_cast<ColourPair>(p));
    text.EndLine();
    for (std::size_t t = 0; t < triangles; ++t) {
      if (static_cast<int>(arrays.trianglePairs[t]) != p) continue;
      text << 'f';
      // OBJ counts vertices from 1; each has the normal (and the texture
      // coordinates) of its number.
      for (int corner = 0; corner < 3; ++corner) {
        // Index 0 becomes vertex 1.
        const std::uint32_t v = arrays.indices[3 * t + corner] + 1;
        // Without texture coordinates a corner is "v//v" (position and normal only); with them it
        // is "v/v/v".
        if (arrays.texcoords.empty()) {
          text << ' ' << v << "//" << v;
        } else {
          text << ' ' << v << '/' << v << '/' << v;
        }
      }
      if (!text.EndLine()) return false;
      // The fraction is reported every kReportEvery triangles: for example 500 of 1000 written
      // reports 0.5. A false report means cancel or failure and stops the writing.
      if (++written % kReportEvery == 0 && !meter.Report(static_cast<double>(written) / triangles)) {
        return false;
      }
    }
  }
  return meter.Report(1.0);
}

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
  text << "# " << objectName << ", exported by Dendrix: " << vertices << " vertices, "
       << arrays.trianglePairs.size() << " triangles, Y up, in metres";
  text.EndLine();
  text << "mtllib " << materialsName;
  text.EndLine();
  text << "o " << objectName;
  text.EndLine();

  const auto triple = [&](std::string_view tag, float x, float y, float z) {
    text << tag << ' ' << x << ' ' << y << ' ' << z;
    return text.EndLine();
  };
  // The steps run in order v, vn, vt, f, each begun by meter.Next. The && chain stops at the first
  // failed write or cancel. The faces must come last because they refer to the earlier lines by
  // number.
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
                        // The normals are made unit length before they are written.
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
  // A cancel returns before Close; the FileWriter's destructor still closes the descriptor.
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
  // The counts are fixed by BillboardQuads, not taken from the picture.
  text << "# " << objectName << ", exported by Dendrix: billboard, " << BillboardQuads::kVertices
       << " vertices, " << BillboardQuads::kTriangles << " triangles, Y up, in metres";
  text.EndLine();
  text << "mtllib " << materialsName;
  text.EndLine();
  text << "o " << objectName;
  text.EndLine();
  // Writes kVertices lines of size values each, reading size floats per vertex. EndLine's result
  // is not checked; a failure comes back from Flush or Close.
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
      // Billboard vertices always have texture coordinates, so each corner is "v/v/v".
      text << ' ' << v << '/' << v << '/' << v;
    }
    text.EndLine();
  }
  const bool written = text.Flush();
  // Close runs even when the flush failed, so the file is always closed.
  return out.Close(why) && written;
}

}  // namespace

ExportOutcome WriteObj(const ExportJob& job, ExportMesh& mesh, const std::string& path,
                       const std::vector<std::string>& temporaries, Meter& meter, std::string& why) {
  const ExportedTree& tree = job.tree;
  // Many OBJ readers end a name at the first space.
  std::string objectName = job.name;
  std::replace(objectName.begin(), objectName.end(), ' ', '_');
  const std::string objName = std::filesystem::path(path).filename().string();
  // Entry 0 of MeshExportFiles is the library. Only its file name goes into mtllib, so it is found
  // beside each OBJ.
  const std::string materialsName = std::filesystem::path(MeshExportFiles(path)[0]).filename().string();
  if (!WriteMaterialLibrary(job, mesh, objectName, objName, temporaries.front(), why)) {
    return ExportOutcome::kFailed;
  }
  std::size_t next = 1;
  // A null picture is skipped without using up a temporary.
  for (const std::vector<unsigned char>* png : job.pngs) {
    if (png && !WriteFileBytes(temporaries[next++],
                               std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), why)) {
      return ExportOutcome::kFailed;
    }
  }
  // With levels, the tree itself is level 0, as in glTF.
  const std::string treeName = ExtraLevels(tree) > 0 ? LevelName(objectName, 0) : objectName;
  // The tree's own mesh goes to the last temporary.
  ExportOutcome outcome = WriteObjMesh(mesh, materialsName, treeName, temporaries.back(), meter, why);
  const ExportProgress none;
  // The loop stops at the first level that is not written.
  for (int level = 1; level <= tree.lods && outcome == ExportOutcome::kWritten; ++level) {
    // Reporting 1.0 to the outer meter between levels is where a cancel is noticed.
    if (!meter.Report(1.0)) return ExportOutcome::kCancelled;
    // Each level goes through the steps of its own, unreported.
    Meter quiet(none, kObjSteps);
    quiet.Next();
    // Make replaces mesh with the level's mesh, so the tree's mesh is gone after this.
    if (!job.levels.Make(level, mesh, nullptr, why)) return ExportOutcome::kFailed;
    outcome = WriteObjMesh(mesh, materialsName, LevelName(objectName, level), temporaries[next++], quiet, why);
  }
  // The billboard is written only after every mesh is, as the level after the last one: with lods
  // 2 it is named as level 3.
  if (outcome == ExportOutcome::kWritten && job.billboard &&
      !WriteObjBillboard(*job.billboard, materialsName, LevelName(objectName, tree.lods + 1),
                         temporaries[next], why)) {
    return ExportOutcome::kFailed;
  }
  return outcome;
}

}  // namespace mesh_export
