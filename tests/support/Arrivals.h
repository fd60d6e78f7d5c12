/*
 * Builds the byte strings that a transferred mesh should yield and compares them, section by
 * section, with what a ChunkReader holds. expectArrived lists the sections in their fixed order,
 * three more when the mesh has a texture, and expectSections does the comparing.
 */
#pragma once

// Compares what the host's reader has put together with what was sent.

#include "host/ChunkReader.h"
#include "platform/data/BaseTriMesh.h"

#include <gtest/gtest.h>

namespace VelmTest {

template <typename Element>
std::vector<char> bytesOf(const std::vector<Element>& list)
{
    const auto* first = reinterpret_cast<const char*>(list.data());
    return {first, first + list.size() * sizeof(Element)};
}

/// An image in which neighbouring pixels and channels all differ.
inline VelmAlgorithm::ColorImage speckledImage(int rows, int cols)
{
    VelmAlgorithm::ColorImage image(rows, cols);
    // 251 is prime and fits a byte, so rows repeat the pattern only if their byte length is a
    // multiple of 251.
    for (std::size_t i = 0; i < image.byte_count(); ++i)
        image.data()[i] = static_cast<unsigned char>(i % 251);
    return image;
}

/// Bottom row first; red, green, blue.
inline std::vector<char> asDisplayed(const VelmAlgorithm::ColorImage& image)
{
    std::vector<char> bytes;
    for (int row = image.rows() - 1; row >= 0; --row) {
        for (int col = 0; col < image.cols(); ++col) {
            // The image stores blue first, so the channels are read backwards to give red first.
            for (const int channel : {2, 1, 0})
                bytes.push_back(char(image(row, col)[channel]));
        }
    }
    return bytes;
}

inline void expectSections(const VelmHost::ChunkReader* arrived, const std::vector<std::vector<char>>& sections)
{
    // A null or incomplete reader ends the check here, before bytes() is called.
    ASSERT_TRUE(arrived && arrived->complete());
    for (std::size_t i = 0; i < sections.size(); ++i)
        EXPECT_TRUE(arrived->bytes(i) == sections[i]) << "section " << i;
}

inline void expectArrived(const VelmHost::ChunkReader* arrived, const VelmAlgorithm::BaseTriMesh& mesh)
{
    std::vector sections{bytesOf(mesh.vCoords), bytesOf(mesh.vNrvs), bytesOf(mesh.faces), bytesOf(mesh.vColors)};
    if (mesh.textureEnabled)
        sections.insert(sections.end(),
                        {asDisplayed(mesh.textureImage), bytesOf(mesh.fTexIds), bytesOf(mesh.uvCoords)});
    expectSections(arrived, sections);
}

} // namespace VelmTest
