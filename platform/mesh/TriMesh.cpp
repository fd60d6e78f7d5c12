/*
 * Converts between the flat triangle list and OpenMesh's linked half-edges. On the way in, a copy
 * is made manifold, its vertices are added, its faces are linked straight from the twin table, and
 * what OpenMesh does not hold stays in `carried`. On the way out, the lists are refilled on a copy
 * of `carried`, vertices before faces, since the faces need the new vertex numbers. Both ways
 * count a face's corners from the target of its half-edge, which keeps their order over a round
 * trip.
 */
#include "platform/mesh/TriMesh.h"

#include "platform/data/Result.h"
#include "platform/mesh/Topology.h"
#include "platform/mesh/inner/Manifold.h"

#include <algorithm>
#include <utility>

namespace VelmAlgorithm {
namespace {

using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;

OpenMesh::Vec3f to_open_mesh(const Eigen::Vector3f& v)
{
    return {v.x(), v.y(), v.z()};
}

Eigen::Vector3f to_eigen(const OpenMesh::Vec3f& v)
{
    return {v[0], v[1], v[2]};
}

void add_vertices(const BaseTriMesh& flat, TriMesh& mesh)
{
    if (flat.has_normals())
        mesh.request_vertex_normals();
    if (flat.has_colors())
        mesh.request_vertex_colors();
    // The mesh is empty before, so each vertex gets its list index as its handle; link_faces
    // builds its handles on that.
    for (std::size_t i = 0; i < flat.vCoords.size(); ++i) {
        const VertexHandle vertex = mesh.add_vertex(to_open_mesh(flat.vCoords[i]));
        if (mesh.has_vertex_normals())
            mesh.set_normal(vertex, to_open_mesh(flat.vNrvs[i]));
        if (mesh.has_vertex_colors())
            mesh.set_color(vertex, to_open_mesh(flat.vColors[i]));
    }
}

/// Links the faces of a manifold mesh from their twins, several times as fast as add_face() would find them.
/// Returns the handle of each half-edge of the flat form.
std::vector<HalfedgeHandle> link_faces(const FaceList& faces, const std::vector<int>& twins, TriMesh& mesh)
{
    const int count = static_cast<int>(twins.size());
    std::vector<HalfedgeHandle> handles(count);
    for (int h = 0; h < count; ++h) {
        const VertexHandle origin(origin_of(faces, h));
        // Of two twins the lower one makes the edge and the higher one takes its opposite half, so
        // no edge is made twice.
        const bool twinIsMade = twins[h] != kNone && twins[h] < h;
        handles[h] = twinIsMade ? mesh.opposite_halfedge_handle(handles[twins[h]])
                                : mesh.new_edge(origin, VertexHandle(target_of(faces, h)));
        mesh.set_halfedge_handle(origin, handles[h]);
    }
    // A second pass, because the links reach half-edges with higher numbers, whose handles must
    // exist by now.
    for (int h = 0; h < count; ++h) {
        // A face's vertices are counted from the target of its half-edge.
        if (h % 3 == 0)
            mesh.set_halfedge_handle(mesh.new_face(), handles[previous_of(h)]);
        mesh.set_face_handle(handles[h], OpenMesh::FaceHandle(face_of(h)));
        mesh.set_next_halfedge_handle(handles[h], handles[next_of(h)]);
        if (twins[h] == kNone) {
            // The outer half runs backwards and goes on along the border half-edge that ends at
            // the origin of h. For a single face (0, 1, 2) and h = 0 it runs from 1 to 0, and its
            // next one from 0 to 2.
            const HalfedgeHandle outside = mesh.opposite_halfedge_handle(handles[h]);
            mesh.set_next_halfedge_handle(outside,
                                          mesh.opposite_halfedge_handle(handles[previous_on_border(twins, h)]));
            // OpenMesh expects a border vertex to name an outgoing half-edge on the border, so
            // this replaces the one set in the first pass.
            mesh.set_halfedge_handle(VertexHandle(target_of(faces, h)), outside);
        }
    }
    return handles;
}

void add_texture_coordinates(const BaseTriMesh& flat, const std::vector<HalfedgeHandle>& handles, TriMesh& mesh)
{
    mesh.request_halfedge_texcoords2D();
    for (int h = 0; h < static_cast<int>(handles.size()); ++h) {
        // fTexIds is laid out like the faces, so target_of finds the coordinate of the corner that
        // h points at.
        const BaseTriMesh::UVCoord& uv = flat.uvCoords[target_of(flat.fTexIds, h)];
        mesh.set_texcoord2D(handles[h], {uv.x(), uv.y()});
    }
}

/// What is left of a mesh without the lists that OpenMesh has taken.
BaseTriMesh remainder_of(BaseTriMesh flat)
{
    flat.disable_vNrv();
    flat.disable_vColor();
    flat.vCoords = std::vector<Eigen::Vector3f>();
    // Only the list goes; fNrvEnabled stays and tells the way back to compute the normals again.
    flat.fNrvs = std::vector<Eigen::Vector3f>();
    flat.uvCoords = std::vector<BaseTriMesh::UVCoord>();
    flat.faces = FaceList();
    flat.fTexIds = FaceList();
    return flat;
}

std::uint8_t flag_at(const std::vector<std::uint8_t>& flags, OpenMesh::BaseHandle element)
{
    // An element past the end of the carried flags, such as one added after the conversion, gets
    // 0.
    return static_cast<std::size_t>(element.idx()) < flags.size() ? flags[element.idx()] : 0;
}

/// Returns the new index of each vertex.
std::vector<int> take_vertices(const TriMesh& mesh, BaseTriMesh& flat)
{
    // Taken out first: the old flags go by handle, while the list is refilled in the new
    // numbering.
    const std::vector<std::uint8_t> flags = std::exchange(flat.vFlags, {});
    flat.vNrvEnabled = mesh.has_vertex_normals();
    flat.vColorEnabled = mesh.has_vertex_colors();
    flat.reserve_vn(mesh.n_vertices());
    // Deleted vertices keep kNone: if vertex 1 of three is deleted, this becomes 0, -1, 1.
    std::vector<int> newIndex(mesh.n_vertices(), kNone);
    for (const VertexHandle vertex : mesh.vertices()) {
        newIndex[vertex.idx()] = static_cast<int>(flat.vCoords.size());
        flat.vCoords.push_back(to_eigen(mesh.point(vertex)));
        if (flat.vNrvEnabled)
            flat.vNrvs.push_back(to_eigen(mesh.normal(vertex)));
        if (flat.vColorEnabled)
            flat.vColors.push_back(to_eigen(mesh.color(vertex)));
        if (flat.vFlagEnabled)
            flat.vFlags.push_back(flag_at(flags, vertex));
    }
    return newIndex;
}

/// Numbers the texture coordinates of corners, giving equal ones of one vertex the same number.
class UvNumbering {
public:
    UvNumbering(std::size_t vertexCount, std::vector<BaseTriMesh::UVCoord>& coordinates)
        : latestOfVertex_(vertexCount, kNone), coordinates_(coordinates)
    {
    }

    int number(int vertex, const OpenMesh::Vec2f& value)
    {
        const BaseTriMesh::UVCoord uv(value[0], value[1]);
        // Follows the chain of this vertex from its newest number to its oldest. If vertex 5 got
        // numbers 0 and 3, latestOfVertex_[5] is 3, earlier_[3] is 0 and earlier_[0] is kNone.
        for (int id = latestOfVertex_[vertex]; id != kNone; id = earlier_[id])
            if (coordinates_[id] == uv)
                return id;
        // earlier_ grows in step with coordinates_, which must therefore be empty at the start.
        earlier_.push_back(std::exchange(latestOfVertex_[vertex], static_cast<int>(coordinates_.size())));
        coordinates_.push_back(uv);
        return latestOfVertex_[vertex];
    }

private:
    std::vector<int> latestOfVertex_;
    std::vector<int> earlier_;
    std::vector<BaseTriMesh::UVCoord>& coordinates_;
};

void take_faces(const TriMesh& mesh, const std::vector<int>& newIndex, BaseTriMesh& flat)
{
    const std::vector<FaceFlag> flags = std::exchange(flat.fFlags, {});
    // A texture whose coordinates did not come along (a mesh without them) keeps its flag beside its image.
    const bool hasCoordinates = mesh.has_halfedge_texcoords2D();
    flat.textureEnabled = flat.textureEnabled || hasCoordinates;
    UvNumbering uvs(hasCoordinates ? flat.vCoords.size() : 0, flat.uvCoords);
    flat.faces.reserve(mesh.n_faces());
    for (const OpenMesh::FaceHandle face : mesh.faces()) {
        BaseTriFace& vertices = flat.faces.emplace_back();
        Eigen::Vector3i texIds;
        // Its target is the first corner, as link_faces set it up.
        HalfedgeHandle halfedge = mesh.halfedge_handle(face);
        for (int corner = 0; corner < 3; ++corner, halfedge = mesh.next_halfedge_handle(halfedge)) {
            vertices[corner] = newIndex[mesh.to_vertex_handle(halfedge).idx()];
            if (hasCoordinates)
                texIds[corner] = uvs.number(vertices[corner], mesh.texcoord2D(halfedge));
        }
        if (hasCoordinates)
            flat.fTexIds.push_back(texIds);
        if (flat.fFlagEnabled)
            flat.fFlags.push_back(flag_at(flags, face));
    }
}

} // namespace

int BaseTriMesh_convert_to_TriMesh(const BaseTriMesh& source, TriMesh& target, bool updateNormals)
{
    return guarded([&] {
        // Emptied before the check, so that illegal input leaves no old mesh behind.
        target = TriMesh();
        if (!has_valid_indices(source))
            return kIllegalInput;
        BaseTriMesh flat = source;
        const std::vector<int> twins = make_manifold(flat, VoidFaces::Detach, Winding::Keep).twins;
        // Follows make_manifold, so that the vertices it appended get normals too.
        if (updateNormals)
            flat.update_VNrv();

        // Inner edges have two half-edges in the list and border edges one. Two faces with a
        // common edge have 6 half-edges and 4 borders, which makes (6 + 4) / 2 = 5 edges.
        const auto borders = std::count(twins.begin(), twins.end(), kNone);
        target.reserve(flat.vCoords.size(), (twins.size() + borders) / 2, flat.faces.size());
        add_vertices(flat, target);
        const std::vector<HalfedgeHandle> handles = link_faces(flat.faces, twins, target);
        if (flat.has_uvs())
            add_texture_coordinates(flat, handles, target);
        target.carried = remainder_of(std::move(flat));
        return kSuccess;
    });
}

int TriMesh_convert_to_BaseTriMesh(const TriMesh& source, BaseTriMesh& target)
{
    return guarded([&] {
        BaseTriMesh flat = source.carried;
        // The inner call finishes first, so take_faces can size its table by the new vertex list.
        take_faces(source, take_vertices(source, flat), flat);
        if (flat.fNrvEnabled)
            flat.update_FNrv();
        // Assigned last, so that running out of memory on the way leaves the target as it was.
        target = std::move(flat);
        return kSuccess;
    });
}

} // namespace VelmAlgorithm
