/*
 * Builds a 3MF package in memory through lib3mf and then hands its bytes to the output file. The
 * face list is filtered once, and geometry, texture coordinates and colours are all built from
 * that list, so that entry i of each array describes the same triangle. Failures inside lib3mf
 * travel as exceptions from the call that failed up to the guard around the packing step, and the
 * handles release their objects on the way. Packing runs under one lock and with the classic
 * locale set for the thread.
 */
#include "platform/formats/ThreeMf.h"

#include "platform/formats/FormatSupport.h"
#include "platform/formats/ImageFile.h"

#include <clocale>
#include <mutex>
#include <stdexcept>

#include <Common/Platform/NMR_ExportStream_Callback.h>
#include <Model/COM/NMR_DLLInterfaces.h>

namespace VelmAlgorithm {
namespace {

using namespace NMR;

void require(LIB3MFRESULT result)
{
    if (result != LIB3MF_OK)
        throw std::runtime_error("lib3mf failed");
}

/// Owns an object of lib3mf.
class Handle {
public:
    /// `create` is called with the `arguments` and the place for the new object.
    template <typename Create, typename... Arguments>
    explicit Handle(Create create, const Arguments&... arguments)
    {
        // When creation fails this throws out of the constructor, so the destructor does not run
        // and nothing is released.
        require(create(arguments..., &object_));
    }
    ~Handle() { lib3mf_release(object_); }
    // A copy would release the same object twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    operator PLib3MFBase*() const { return object_; }

private:
    PLib3MFBase* object_ = nullptr;
};

/// lib3mf formats some numbers through the C library, which follows the user's locale. This affects one thread.
class ClassicLocale {
public:
    // uselocale returns the locale that the thread had before, which the destructor puts back.
    ClassicLocale() : previous_(::uselocale(classic())) {}
    ~ClassicLocale() { ::uselocale(previous_); }
    ClassicLocale(const ClassicLocale&) = delete;
    ClassicLocale& operator=(const ClassicLocale&) = delete;

private:
    static locale_t classic()
    {
        // Created once and kept for the life of the process, so repeated exports share one locale
        // object.
        static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
        return locale;
    }

    locale_t previous_;
};

/// The package in memory, because the zip writer goes back to fill in sizes. The callbacks answer 0 for success.
struct Package {
    std::string bytes;
    std::size_t position = 0;

    static nfUint32 write(nfByte* data, nfUint32 count, void* self)
    {
        auto& package = *static_cast<Package*>(self);
        // Overwrites from the current position and grows the string where the data runs past its
        // end. With 10 bytes held and the position at 8, a write of 4 replaces the last 2 bytes
        // and appends 2, which leaves 12 bytes and the position at 12. kSuccess has to be 0, the
        // answer that lib3mf takes for success.
        return static_cast<nfUint32>(guarded([&] {
            package.bytes.replace(package.position, count, reinterpret_cast<const char*>(data), count);
            package.position += count;
            return kSuccess;
        }));
    }

    static nfUint32 seek(nfUint64 position, void* self)
    {
        // Going back over written bytes is fine, but a position past the end makes the next write
        // fail, because std::string::replace throws there.
        static_cast<Package*>(self)->position = position;
        return 0;
    }
};

// Returns indices into mesh.faces, not the faces themselves, because the texture and colour steps
// also need the original index to find a face's coordinates and vertices.
std::vector<std::size_t> writableFaces(const BaseTriMesh& mesh)
{
    std::vector<std::size_t> faces;
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        if (all_different(mesh.faces[i][0], mesh.faces[i][1], mesh.faces[i][2]))
            faces.push_back(i);
    }
    return faces;
}

void setGeometry(const Handle& object, const BaseTriMesh& mesh, const std::vector<std::size_t>& faces)
{
    std::vector<MODELMESHVERTEX> vertices;
    // Vertices that no written face uses are kept as well, so the vertex indices in the faces stay
    // valid without renumbering.
    for (const Eigen::Vector3f& point : mesh.vCoords)
        vertices.push_back({{point.x(), point.y(), point.z()}});
    std::vector<MODELMESHTRIANGLE> triangles(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        for (int corner = 0; corner < 3; ++corner)
            triangles[i].m_nIndices[corner] = static_cast<DWORD>(mesh.faces[faces[i]][corner]);
    }
    require(lib3mf_meshobject_setgeometry(object, vertices.data(), static_cast<DWORD>(vertices.size()),
                                          triangles.data(), static_cast<DWORD>(triangles.size())));
}

// The bytes in `encoded` must already be in the format that `jpeg` names, since the extension and
// the content type follow from the flag alone. Returns the resource id through which faces refer
// to the texture.
DWORD addImage(const Handle& model, std::vector<std::uint8_t>& encoded, bool jpeg)
{
    std::string path = jpeg ? "/3D/Textures/texture.jpg" : "/3D/Textures/texture.png";
    std::string relation = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dtexture";
    const Handle attachment(lib3mf_model_addattachmentutf8, model, path.data(), relation.data());
    require(lib3mf_attachment_readfrombuffer(attachment, encoded.data(), encoded.size()));
    const Handle texture(lib3mf_model_addtexture2dfromattachment, model, attachment);
    require(lib3mf_texture2d_setcontenttype(texture, jpeg ? MODELTEXTURETYPE_JPEG : MODELTEXTURETYPE_PNG));
    DWORD id = 0;
    require(lib3mf_resource_getresourceid(texture, &id));
    return id;
}

// lib3mf writes no property of a face until the object has a default one.

void setTexture(const Handle& object, DWORD image, const BaseTriMesh& mesh, const std::vector<std::size_t>& faces)
{
    // One entry for each written triangle, in the order given to setGeometry. A face without
    // texture coordinates keeps 0, 0 at its corners but still refers to the image.
    std::vector<MODELMESHTEXTURE2D> mapped(faces.size(), {image, {}, {}});
    for (std::size_t i = 0; i < faces.size(); ++i) {
        for (int corner = 0; corner < 3 && is_textured_face(mesh, faces[i]); ++corner) {
            const BaseTriMesh::UVCoord& uv = mesh.uvCoords[mesh.fTexIds[faces[i]][corner]];
            mapped[i].m_fU[corner] = uv.x();
            mapped[i].m_fV[corner] = uv.y();
        }
    }
    const Handle properties(lib3mf_meshobject_createpropertyhandler, object);
    require(lib3mf_propertyhandler_settexturearray(properties, mapped.data()));
    const Handle fallback(lib3mf_object_createdefaultpropertyhandler, object);
    // Takes the first corner of the first face as the default, so `faces` must not be empty; pack
    // returns early in that case.
    require(lib3mf_defaultpropertyhandler_settexture(fallback, image, mapped[0].m_fU[0], mapped[0].m_fV[0]));
}

void setColors(const Handle& object, const BaseTriMesh& mesh, const std::vector<std::size_t>& faces)
{
    std::vector<MODELMESH_TRIANGLECOLOR_SRGB> colors(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        for (int corner = 0; corner < 3; ++corner) {
            // Colours belong to vertices, so they are looked up through the face's vertex index.
            // There must be one for each vertex used.
            const Eigen::Vector3f& rgb = mesh.vColors[mesh.faces[faces[i]][corner]];
            colors[i].m_Colors[corner] = {color_byte(rgb[0]), color_byte(rgb[1]), color_byte(rgb[2]), 255};
        }
    }
    const Handle properties(lib3mf_meshobject_createpropertyhandler, object);
    require(lib3mf_propertyhandler_setgradientcolorarray(properties, colors.data()));
    const Handle fallback(lib3mf_object_createdefaultpropertyhandler, object);
    require(lib3mf_defaultpropertyhandler_setcolor(fallback, &colors[0].m_Colors[0]));
}

int pack(const BaseTriMesh& mesh, bool lossyTexture, bool withColors, Package& package)
{
    const std::vector<std::size_t> faces = writableFaces(mesh);
    // Has to come before the property steps, which read element 0 of their arrays.
    if (faces.empty())
        return kEmptyData;

    static std::mutex oneAtATime; // lib3mf makes no promise about threads
    const std::lock_guard lock(oneAtATime);
    // Lock and locale are declared before the handles, so the handles are released first, while
    // both still hold.
    const ClassicLocale locale;
    const Handle model(lib3mf_createmodel);
    require(lib3mf_model_setunit(model, MODELUNIT_MILLIMETER));
    const Handle object(lib3mf_model_addmeshobject, model);
    setGeometry(object, mesh, faces);
    // A texture takes precedence: a mesh that has both loses its vertex colours here.
    if (withColors && has_texture(mesh)) {
        std::vector<std::uint8_t> encoded;
        const ImageFormat format = lossyTexture ? ImageFormat::Jpeg : ImageFormat::Png;
        if (const int result = encode_rgb_image(mesh.textureImage, format, encoded); result != kSuccess)
            return result;
        setTexture(object, addImage(model, encoded, lossyTexture), mesh, faces);
    } else if (withColors && mesh.has_colors()) {
        setColors(object, mesh, faces);
    }
    // In 3MF only objects that a build item refers to are to be produced. The null transform
    // leaves the object where its coordinates put it.
    const Handle item(lib3mf_model_addbuilditem, model, object, nullptr);

    const Handle writer(lib3mf_model_querywriter, model, MODELWRITERCLASS_3MF);
    // The typed variables let the compiler check the callbacks' signatures, which the casts to
    // void* below would hide.
    const ExportStream_WriteCallbackType write = Package::write;
    const ExportStream_SeekCallbackType seek = Package::seek;
    require(
        lib3mf_writer_writetocallback(writer, reinterpret_cast<void*>(write), reinterpret_cast<void*>(seek), &package));
    return kSuccess;
}

} // namespace

int write_3mf_mesh(const std::string& path, const BaseTriMesh& mesh, bool lossyTexture, bool withColors)
{
    Package package;
    // pack uses vertex indices without checking them, so it runs only once check_mesh has
    // succeeded. The guard around it is there for the exceptions that require throws.
    int result = check_mesh(mesh);
    if (result == kSuccess)
        result = guarded([&] { return pack(mesh, lossyTexture, withColors, package); });
    return write_file(path, result, [&](OutputFile& file) { file.text(package.bytes); });
}

} // namespace VelmAlgorithm
