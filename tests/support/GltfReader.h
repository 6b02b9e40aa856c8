#pragma once

// tinygltf's loader for the tests that read exports back. The build leaves
// tinygltf without an image decoder, so the loader keeps each image's bytes
// as the file holds them (a PNG) in Image::image, for the test to look at.

#include <tiny_gltf.h>

#include <string>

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
