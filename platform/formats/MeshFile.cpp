/*
 * Picks a reader or writer by the ending of the path and passes its result code on. Both entry
 * points search the same table through byEnding(), which is told by a member pointer which of the
 * two functions to call.
 */
#include "platform/formats/MeshFile.h"

#include "platform/formats/Asc.h"
#include "platform/formats/FormatSupport.h"
#include "platform/formats/Las.h"
#include "platform/formats/Obj.h"
#include "platform/formats/Ply.h"
#include "platform/formats/Stl.h"
#include "platform/formats/ThreeMf.h"

namespace VelmAlgorithm {
namespace {

using Path = const std::string&;

struct Format {
    std::string_view ending;
    int (*read)(Path, BaseTriMesh&); ///< Null for a format that is only written.
    int (*write)(Path, const BaseTriMesh&);
};

// The lambdas leave out optional arguments, whose defaults a plain function pointer cannot supply.
constexpr Format kFormats[] = {
    {".ply", read_ply_mesh, write_ply_mesh},
    {".stl", [](Path path, BaseTriMesh& mesh) { return read_stl_mesh(path, mesh); }, write_stl_mesh},
    {".obj", [](Path path, BaseTriMesh& mesh) { return read_obj_with_texture(path, mesh); },
     [](Path path, const BaseTriMesh& mesh) { return write_obj_with_texture(path, mesh); }},
    {".3mf", nullptr, [](Path path, const BaseTriMesh& mesh) { return write_3mf_mesh(path, mesh); }},
    {".las", nullptr, write_las_mesh},
    {".asc", nullptr, [](Path path, const BaseTriMesh& mesh) { return write_asc(path, mesh); }},
};

/// Calls the format's reader or writer.
template <typename Operation, typename Mesh>
int byEnding(Operation Format::*operation, Path path, Mesh& mesh)
{
    return guarded([&]() -> int {
        const std::string ending = file_ending(path);
        for (const Format& format : kFormats) {
            // A null function counts as no match, so reading ".las" runs to the end of the table
            // and gives the same code as an unknown ending.
            if (format.ending == ending && format.*operation)
                return (format.*operation)(path, mesh);
        }
        return kIllegalInput;
    });
}

} // namespace

int read_mesh_file(const std::string& path, BaseTriMesh& mesh)
{
    return byEnding(&Format::read, path, mesh);
}

int write_mesh(const std::string& path, const BaseTriMesh& mesh, bool /*binary*/)
{
    return byEnding(&Format::write, path, mesh);
}

} // namespace VelmAlgorithm
