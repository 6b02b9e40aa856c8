#pragma once

// tinygltf's loader for the tests that read exports back. The build leaves
// tinygltf without an image decoder, so the loader keeps each image's bytes
// as the file holds them (a PNG) in Image::image, for the test to look at.

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class GltfReader : public tinygltf::TinyGLTF {
 public:
  GltfReader() {
    SetImageLoader(
        [](tinygltf::Image* image, const int, std::string*, std::string*, int, int,
           const unsigned char* bytes, int size, void*) {
          image->image.assign(bytes, bytes + size);
          return true;
        },
        nullptr);
  }
};

// The float accessor's elements, its components (3 for a VEC3) after each
// other.
inline std::vector<float> AccessorFloats(const tinygltf::Model& model, int index) {
  const tinygltf::Accessor& accessor = model.accessors.at(index);
  const tinygltf::BufferView& view = model.bufferViews.at(accessor.bufferView);
  EXPECT_EQ(accessor.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
  const std::size_t n = tinygltf::GetNumComponentsInType(accessor.type);
  const std::size_t stride = view.byteStride ? view.byteStride : n * sizeof(float);
  const unsigned char* at = model.buffers.at(view.buffer).data.data() + view.byteOffset + accessor.byteOffset;
  std::vector<float> values(accessor.count * n);
  for (std::size_t i = 0; i < accessor.count; ++i) std::memcpy(&values[i * n], at + i * stride, n * sizeof(float));
  return values;
}

// The index accessor's elements, 16 or 32 bits each.
inline std::vector<std::uint32_t> AccessorIndices(const tinygltf::Model& model, int index) {
  const tinygltf::Accessor& accessor = model.accessors.at(index);
  const tinygltf::BufferView& view = model.bufferViews.at(accessor.bufferView);
  const unsigned char* at = model.buffers.at(view.buffer).data.data() + view.byteOffset + accessor.byteOffset;
  std::vector<std::uint32_t> values(accessor.count);
  for (std::size_t i = 0; i < accessor.count; ++i) {
    if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
      std::uint16_t v = 0;
      std::memcpy(&v, at + i * sizeof v, sizeof v);
      values[i] = v;
    } else {
      EXPECT_EQ(accessor.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
      std::memcpy(&values[i], at + i * sizeof values[i], sizeof values[i]);
    }
  }
  return values;
}
