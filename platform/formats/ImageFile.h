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
int read_rgb_image(const std::string& path, ColorImage& image);

/// Writes the format that the ending names: ".png", ".jpg", ".jpeg" or ".bmp".
int write_rgb_image(const std::string& path, const ColorImage& image);

/// The size that the header of such a file states, without decoding its pixels.
int read_image_size(const std::string& path, int& rows, int& cols);

/// The same three on the bytes of a file in memory.
int decode_rgb_image(const void* bytes, std::size_t size, ColorImage& image);
int decode_image_size(const void* bytes, std::size_t size, int& rows, int& cols);
int encode_rgb_image(const ColorImage& image, ImageFormat format, std::vector<std::uint8_t>& bytes);

/// Encodes a JPEG file of a `quality` from 0 to 100, where encode_rgb_image() takes 95.
int encode_jpeg(const ColorImage& image, int quality, std::vector<std::uint8_t>& bytes);

} // namespace VelmAlgorithm
