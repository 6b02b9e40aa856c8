/*
 * Turns RGBA pictures into PNG bytes and back through libpng's simplified png_image interface, and
 * reads a user's texture file. ReadTextureFile reads the file in chunks under a byte limit, then
 * runs DecodePng on it only to check it, keeping the bytes and dropping the decoded picture.
 */
#include "files/Textures.h"

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

bool EncodePng(const RgbaPicture& image, std::vector<unsigned char>& png, std::string& error) {
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  info.width = static_cast<png_uint_32>(image.width);
  info.height = static_cast<png_uint_32>(image.height);
  info.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // A null buffer only asks libpng for an upper bound of the encoded size, which the second call
  // then fills.
  if (!png_image_write_to_memory(&info, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) {
    error = info.message;
    return false;
  }
  png.resize(size);
  if (!png_image_write_to_memory(&info, png.data(), &size, 0, image.rgba.data(), 0, nullptr)) {
    error = info.message;
    return false;
  }
  // The second call sets size to the bytes actually written, which may be fewer than the bound.
  png.resize(size);
  return true;
}

bool ReadTextureFile(const std::string& path, std::vector<unsigned char>& png, std::string& error) {
  // Only a regular file is read: a folder has no bytes to read, and reading
  // a named pipe would wait, and the program with it, until something wrote
  // to it.
  std::error_code unknown;
  // A missing path is not refused here; it fails at the open below instead.
  const std::filesystem::file_status status = std::filesystem::status(path, unknown);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    error = "it is not a file";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "it cannot be opened";
    return false;
  }
  std::vector<unsigned char> bytes;
  char chunk[65536];
  // The last, partial chunk fails the read but still has gcount bytes, so it is kept; the loop
  // ends when nothing more comes.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + file.gcount());
    // The check comes after each chunk, so at most one chunk beyond the limit is ever held; 64 MiB
    // shows as 64 (bytes shifted right by 20).
    if (bytes.size() > kMaxTextureBytes) {
      error = "it is larger than a texture may be (" + std::to_string(kMaxTextureBytes >> 20) + " MiB)";
      return false;
    }
  }
  if (file.bad()) {
    error = "it cannot be read";
    return false;
  }
  // Decoded whole, so that a picture damaged further in is refused too.
  RgbaPicture image;
  if (!DecodePng(bytes, image, error)) return false;
  // png changes only once the bytes have decoded; on any failure it keeps what it held.
  png = std::move(bytes);
  return true;
}

bool DecodePng(const std::vector<unsigned char>& png, RgbaPicture& image, std::string& error) {
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  const auto freeInfo = [](png_image* image) { png_image_free(image); };
  // Frees libpng's read state on every return, the failing ones included.
  const std::unique_ptr<png_image, decltype(freeInfo)> release(&info, freeInfo);
  if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0 ||
      !png_image_begin_read_from_memory(&info, png.data(), png.size())) {
    error = "it is not a PNG picture";
    return false;
  }
  // Checked before allocating, so the buffer is at most 4096 x 4096 x 4 bytes, 64 MiB.
  if (info.width == 0 || info.height == 0 || info.width > kMaxTextureSide || info.height > kMaxTextureSide) {
    error = "it is " + std::to_string(info.width) + " x " + std::to_string(info.height) +
            " pixels; a texture has 1 to " + std::to_string(kMaxTextureSide) + " on a side";
    return false;
  }
  // Set after begin_read, so libpng converts whatever the file holds to 8-bit RGBA, and
  // PNG_IMAGE_SIZE gives width x height x 4.
  info.format = PNG_FORMAT_RGBA;
  RgbaPicture decoded{static_cast<int>(info.width), static_cast<int>(info.height),
                      std::vector<std::uint8_t>(PNG_IMAGE_SIZE(info))};
  if (!png_image_finish_read(&info, nullptr, decoded.rgba.data(), 0, nullptr)) {
    error = "it is not a PNG picture that can be read (" + std::string(info.message) + ")";
    return false;
  }
  image = std::move(decoded);
  return true;
}
