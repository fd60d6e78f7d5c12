#pragma once

#include "platform/data/Image.h"

#include <cstdint>
#include <string>
#include <vector>

// Image files. In memory the top row comes first and a pixel is blue, green, red; transparency is dropped. The rules
// and result codes common to all formats are in MeshFile.h.
namespace VelmAlgorithm {

enum class ImageFormat { Png, Jpeg, Bmp };

/// Reads a PNG, JPEG or BMP file, told apart by content and not by name. The image takes the file's size; one of more
/// than 16384 x 16384 pixels is refused.
int read_rgb_image(const std::string& path, Image<3, unsigned char>& image);

/// Writes the format that the ending names: ".png", ".jpg", ".jpeg" or ".bmp".
int write_rgb_image(const std::string& path, const Image<3, unsigned char>& image);

/// The same two on the bytes of a file in memory.
int decode_rgb_image(const void* bytes, std::size_t size, Image<3, unsigned char>& image);
int encode_rgb_image(const Image<3, unsigned char>& image, ImageFormat format, std::vector<std::uint8_t>& bytes);

} // namespace VelmAlgorithm
