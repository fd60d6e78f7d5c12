#include "platform/formats/ImageFile.h"

#include "platform/formats/FormatSupport.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace VelmAlgorithm {
namespace {

constexpr std::int64_t kMaxPixels = std::int64_t{16384} * 16384;

/// The best that any of the formats can do: a two-colour PNG at the limit of its compression.
constexpr std::int64_t kMaxPixelsPerByte = 8 * 1032;

// Qt fills in what a JPEG or a BMP file lacks and calls that a success, and libpng complains on standard error, so
// these look for the file's end first.

bool isWholePng(std::string_view file)
{
    return file.rfind("IEND\xAE\x42\x60\x82") != std::string_view::npos;
}

bool isWholeJpeg(std::string_view file)
{
    constexpr std::uint8_t kStartOfScan = 0xDA;
    const auto byte = [&](std::size_t at) -> std::size_t { return static_cast<std::uint8_t>(file[at]); };
    std::size_t at = 2;
    while (at + 4 <= file.size() && byte(at) == 0xFF && byte(at + 1) != kStartOfScan) // a thumbnail has its own end
        at += byte(at + 1) == 0xFF ? 1 : 2 + 256 * byte(at + 2) + byte(at + 3);
    return file.find("\xFF\xD9", at) != std::string_view::npos;
}

bool isWholeBmp(std::string_view file)
{
    ByteCursor bytes(file);
    std::uint32_t size = 0;
    return bytes.skip(2) && bytes.read(size) && size <= file.size();
}

struct Codec {
    const char* name;
    std::string_view signature;
    bool (*isWhole)(std::string_view file);
    int quality; ///< For PNG, how little to compress: Qt's default takes six times as long.
};

/// In the order of ImageFormat.
constexpr Codec kCodecs[] = {
    {"png", "\x89PNG", isWholePng, 85}, {"jpeg", "\xFF\xD8", isWholeJpeg, 95}, {"bmp", "BM", isWholeBmp, -1}};

/// Visits every pixel in bands of rows: a QImage lies row by row and an Image column by column, and a band of both
/// stays in the cache.
template <typename Byte, typename Visit>
void forEachPixel(const QImage& layout, Byte* bits, Visit&& visit)
{
    constexpr int kBand = 32;
    const std::ptrdiff_t stride = layout.bytesPerLine();
    const int rows = layout.height();
    const int cols = layout.width();
    for (int top = 0; top < rows; top += kBand) {
        for (int col = 0; col < cols; ++col) {
            for (int row = top; row < std::min(top + kBand, rows); ++row)
                visit(row, col, bits + row * stride + 3 * col);
        }
    }
}

/// Returns what `use` makes of a reader for the file, if its format is known and its size is credible.
template <typename Use>
int withReader(std::string_view file, Use&& use)
{
    const Codec* codec = std::find_if(std::begin(kCodecs), std::end(kCodecs), [&](const Codec& candidate) {
        return file.substr(0, candidate.signature.size()) == candidate.signature;
    });
    if (codec == std::end(kCodecs) || file.size() > std::numeric_limits<int>::max() || !codec->isWhole(file))
        return kIllegalInput;

    QByteArray bytes = QByteArray::fromRawData(file.data(), static_cast<int>(file.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, codec->name);
    const QSize size = reader.size();
    const std::int64_t pixels = std::int64_t{size.width()} * size.height();
    if (size.isEmpty() || pixels > std::min(kMaxPixels, kMaxPixelsPerByte * bytes.size()))
        return kIllegalInput;
    return use(reader);
}

int decode(QImageReader& reader, ColorImage& image)
{
    QImage decoded;
    if (!reader.read(&decoded))
        return kIllegalInput;
    decoded.convertTo(QImage::Format_BGR888);
    if (decoded.isNull())
        return kNotEnoughMemory;

    ColorImage read(decoded.height(), decoded.width());
    forEachPixel(decoded, decoded.constBits(),
                 [&](int row, int col, const uchar* bgr) { std::memcpy(read.pixels(row, col).data(), bgr, 3); });
    image.pixels.swap(read.pixels);
    return kSuccess;
}

int encode(const ColorImage& image, const Codec& codec, std::vector<std::uint8_t>& file)
{
    if (image.pixels.size() == 0)
        return kEmptyData;
    QImage rgb(static_cast<int>(image.pixels.cols()), static_cast<int>(image.pixels.rows()), QImage::Format_RGB888);
    if (rgb.isNull())
        return kNotEnoughMemory;
    forEachPixel(rgb, rgb.bits(), [&](int row, int col, uchar* out) {
        const unsigned char* bgr = image.pixels(row, col).data();
        std::reverse_copy(bgr, bgr + 3, out);
    });
    QBuffer buffer;
    if (!rgb.save(&buffer, codec.name, codec.quality))
        return kRunningError;
    file.assign(buffer.data().begin(), buffer.data().end());
    return kSuccess;
}

} // namespace

int decode_rgb_image(const void* bytes, std::size_t size, ColorImage& image)
{
    const auto use = [&](QImageReader& reader) { return decode(reader, image); };
    return guarded([&] { return withReader({static_cast<const char*>(bytes), size}, use); });
}

int decode_image_size(const void* bytes, std::size_t size, int& rows, int& cols)
{
    const auto use = [&](const QImageReader& reader) {
        rows = reader.size().height();
        cols = reader.size().width();
        return kSuccess;
    };
    return guarded([&] { return withReader({static_cast<const char*>(bytes), size}, use); });
}

int encode_rgb_image(const ColorImage& image, ImageFormat format, std::vector<std::uint8_t>& bytes)
{
    return guarded([&] { return encode(image, kCodecs[static_cast<std::size_t>(format)], bytes); });
}

int encode_jpeg(const ColorImage& image, int quality, std::vector<std::uint8_t>& bytes)
{
    Codec codec = kCodecs[static_cast<std::size_t>(ImageFormat::Jpeg)];
    codec.quality = quality;
    return guarded([&] { return encode(image, codec, bytes); });
}

int read_rgb_image(const std::string& path, ColorImage& image)
{
    return read_file(path, [&](std::string_view file) { return decode_rgb_image(file.data(), file.size(), image); });
}

int read_image_size(const std::string& path, int& rows, int& cols)
{
    return read_file(path,
                     [&](std::string_view file) { return decode_image_size(file.data(), file.size(), rows, cols); });
}

int write_rgb_image(const std::string& path, const ColorImage& image)
{
    constexpr std::pair<std::string_view, ImageFormat> kEndings[] = {{".png", ImageFormat::Png},
                                                                     {".jpg", ImageFormat::Jpeg},
                                                                     {".jpeg", ImageFormat::Jpeg},
                                                                     {".bmp", ImageFormat::Bmp}};
    return guarded([&]() -> int {
        for (const auto& [ending, format] : kEndings) {
            if (file_ending(path) != ending)
                continue;
            std::vector<std::uint8_t> bytes;
            return write_file(path, encode_rgb_image(image, format, bytes),
                              [&](OutputFile& file) { file.write(bytes.data(), bytes.size()); });
        }
        return kIllegalInput;
    });
}

} // namespace VelmAlgorithm
