#include "Exchange/MeshCopy.h"

#include "Core/Log.h"
#include "Exchange/TexturePixels.h"
#include "platform/data/BaseTriMesh.h"

#include <cstring>
#include <map>
#include <memory>

namespace VelmPostProcess {
namespace {

/// Arrays by their key in the notice, owned here until all of them exist.
class Arrays {
public:
    char* add(const char* key, std::size_t bytes)
    {
        VELM_LOG(0) << "copy " << key << ", bytessize: " << bytes;
        std::unique_ptr<char[]>& array = arrays_[key];
        array.reset(new char[bytes]);
        return array.get();
    }

    /// False for an empty list.
    template <typename Element>
    bool copy(const char* key, const std::vector<Element>& list)
    {
        const std::size_t bytes = list.size() * sizeof(Element);
        char* array = add(key, bytes);
        if (bytes > 0)
            std::memcpy(array, list.front().data(), bytes);
        return bytes > 0;
    }

    void drop(const char* key) { arrays_.erase(key); }

    void handOver(QVariantMap& notice)
    {
        for (const auto& [key, array] : arrays_)
            notice[key] = qlonglong(quintptr(array.get()));
        for (auto& entry : arrays_)
            static_cast<void>(entry.second.release());
    }

private:
    std::map<QString, std::unique_ptr<char[]>> arrays_;
};

/// False as soon as a part of the texture is missing.
bool copyTexture(const VelmAlgorithm::BaseTriMesh& mesh, Arrays& arrays, QVariantMap& notice)
{
    const VelmAlgorithm::ColorImage& image = mesh.textureImage;
    notice["imageWidth"] = image.width();
    notice["imageHeight"] = image.height();
    notice["imageBytes"] = int(image.byte_count());
    auto* pixels = reinterpret_cast<unsigned char*>(arrays.add("image", image.byte_count()));
    TexturePixels::byColumn(image.data(), image.width(), image.height()).copyForDisplay(0, image.height(), pixels);

    notice["tidsCount"] = qulonglong(mesh.fTexIds.size());
    if (!arrays.copy("tids", mesh.fTexIds))
        return false;
    notice["uvsCount"] = qulonglong(mesh.uvCoords.size());
    if (!arrays.copy("uvs", mesh.uvCoords))
        return false;
    notice["channel"] = TexturePixels::kPixelBytes;
    return true;
}

} // namespace

QVariantMap copyForSdk(const VelmAlgorithm::BaseTriMesh& mesh)
{
    if (mesh.vCoords.empty() || mesh.vNrvs.empty() || mesh.faces.empty())
        return {};

    Arrays arrays;
    arrays.copy("vertexs", mesh.vCoords);
    arrays.copy("normals", mesh.vNrvs);
    arrays.copy("faces", mesh.faces);
    QVariantMap notice{{"vertexsCount", int(mesh.vCoords.size())},
                       {"normalsCount", int(mesh.vNrvs.size())},
                       {"facesCount", int(mesh.faces.size())}};
    if (mesh.textureEnabled) {
        const bool whole = copyTexture(mesh, arrays, notice);
        notice["hasTexture"] = whole;
        if (!whole) {
            for (const char* key : {"image", "tids", "uvs"})
                arrays.drop(key);
        }
    }
    arrays.handOver(notice);
    return notice;
}

} // namespace VelmPostProcess
