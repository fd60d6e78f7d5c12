/*
 * Answers two questions about a mesh through Embree: whether a ray is blocked, and whether any
 * face lies near a point. The constructor copies vertices and faces into a scene and builds it.
 * Each query then keeps its own state on the stack and only reads the scene. Indices and
 * coordinates are not checked here on construction, so has_sound_faces() has to hold beforehand.
 */
#include "platform/texture/inner/RayScene.h"

#include "platform/data/Triangle.h"
#include "platform/mesh/Topology.h"

#include <Eigen/Geometry>
#include <embree3/rtcore.h>

#include <algorithm>
#include <stdexcept>

namespace VelmAlgorithm::Texturing {
namespace {

using Eigen::Vector3f;

constexpr unsigned kEveryRay = ~0U; // Embree may be built to filter by mask, and then misses without one.

void throw_on_error(RTCDevice device)
{
    // Reading the error also clears it. For a null device Embree reports why the device could not
    // be created, so this serves right after rtcNewDevice() as well.
    const RTCError error = rtcGetDeviceError(device);
    if (error == RTC_ERROR_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (error != RTC_ERROR_NONE)
        throw std::runtime_error("the ray tracer failed");
}

template <class Triple>
void set_buffer(RTCDevice device, RTCGeometry geometry, RTCBufferType type, RTCFormat format,
                const std::vector<Triple>& triples)
{
    void* buffer = rtcSetNewGeometryBuffer(geometry, type, 0, format, sizeof(Triple), triples.size());
    // Has to come before the copy, as a failed allocation leaves no buffer to write to.
    throw_on_error(device);
    std::copy(triples.begin(), triples.end(), static_cast<Triple*>(buffer));
}

float squared_distance_to_segment(const Vector3f& p, const Vector3f& a, const Vector3f& b)
{
    const Vector3f along = b - a;
    const float length2 = along.squaredNorm();
    // A segment of no length counts as its first point, which avoids dividing by zero.
    const float t = length2 > 0 ? std::clamp((p - a).dot(along) / length2, 0.0F, 1.0F) : 0.0F;
    return (a + t * along - p).squaredNorm();
}

float squared_distance_to_triangle(const Vector3f& p, const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    const Vector3f normal = area_normal(a, b, c);
    const auto inside = [&](const Vector3f& from, const Vector3f& to) {
        return area_normal(from, to, p).dot(normal) > 0;
    };
    // The point projects into the triangle when it lies on the inner side of all three edges. A
    // triangle without area has a zero normal and fails this test, so it is measured by its edges
    // and never reaches the division below.
    if (inside(a, b) && inside(b, c) && inside(c, a)) {
        // This is the height times the length of the normal, hence the division by its square: a
        // height of 0.5 with a normal of length 6 gives 3, and 9 / 36 = 0.25.
        const float height = (p - a).dot(normal);
        return height * height / normal.squaredNorm();
    }
    return std::min({squared_distance_to_segment(p, a, b), squared_distance_to_segment(p, b, c),
                     squared_distance_to_segment(p, c, a)});
}

struct NearSearch {
    const BaseTriMesh& mesh;
    Vector3f point;
    float distance;
    bool found = false;
};

// Embree calls this for faces whose bounds come within the radius, which is not yet proof that the
// face does, so the exact distance is measured here. Returning true tells Embree that the radius
// has changed.
bool visit_near_face(RTCPointQueryFunctionArguments* arguments)
{
    auto& search = *static_cast<NearSearch*>(arguments->userPtr);
    const BaseTriFace& face = search.mesh.faces[arguments->primID];
    const auto& points = search.mesh.vCoords;
    if (search.found || squared_distance_to_triangle(search.point, points[face[0]], points[face[1]], points[face[2]]) >
                            search.distance * search.distance)
        return false;
    search.found = true;
    arguments->query->radius = 0; // Ends the search.
    return true;
}

} // namespace

bool has_sound_faces(const BaseTriMesh& mesh)
{
    const auto finite = [&](const BaseTriFace& face) {
        return std::all_of(face.begin(), face.end(), [&](int vertex) { return mesh.vCoords[vertex].allFinite(); });
    };
    // The indices are checked first, because the second test uses them to look up vertices.
    return has_valid_indices(mesh) && std::all_of(mesh.faces.begin(), mesh.faces.end(), finite);
}

RayScene::RayScene(const BaseTriMesh& mesh)
    : mesh_(mesh), device_(rtcNewDevice(nullptr), rtcReleaseDevice), scene_(nullptr, rtcReleaseScene)
{
    RTCDevice device = device_.get();
    throw_on_error(device);
    scene_.reset(rtcNewScene(device));
    const std::unique_ptr<RTCGeometryTy, void (*)(RTCGeometry)> geometry(
        rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE), rtcReleaseGeometry);
    // Both buffers must be filled before the geometry is committed, and the geometry attached
    // before the scene is.
    set_buffer(device, geometry.get(), RTC_BUFFER_TYPE_VERTEX, RTC_FORMAT_FLOAT3, mesh.vCoords);
    set_buffer(device, geometry.get(), RTC_BUFFER_TYPE_INDEX, RTC_FORMAT_UINT3, mesh.faces);
    rtcSetGeometryMask(geometry.get(), kEveryRay);
    rtcCommitGeometry(geometry.get());
    // The scene takes its own reference, so the local handle may let go at the end of the
    // constructor.
    rtcAttachGeometry(scene_.get(), geometry.get());
    rtcSetSceneFlags(scene_.get(), RTC_SCENE_FLAG_ROBUST); // No ray slips through between two faces.
    rtcCommitScene(scene_.get());
    throw_on_error(device);
}

bool RayScene::hits(const Vector3f& origin, const Vector3f& direction, float from, float to) const
{
    // Also turns away a range with a NaN at either end.
    if (!(from < to))
        return false;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRay ray{};
    ray.org_x = origin.x();
    ray.org_y = origin.y();
    ray.org_z = origin.z();
    ray.dir_x = direction.x();
    ray.dir_y = direction.y();
    ray.dir_z = direction.z();
    ray.tnear = from;
    ray.tfar = to;
    ray.mask = kEveryRay;
    rtcOccluded1(scene_.get(), &context, &ray);
    // On a hit Embree sets tfar to minus infinity. Otherwise it remains `to`, which is above
    // `from` and so not negative.
    return ray.tfar < 0;
}

bool RayScene::has_face_within(const Vector3f& point, float distance) const
{
    RTCPointQuery query{point.x(), point.y(), point.z(), 0, distance};
    RTCPointQueryContext context;
    rtcInitPointQueryContext(&context);
    // The search measures against the mesh itself, while the tree holds a copy of it. The mesh
    // must therefore not change once the scene is built.
    NearSearch search{mesh_, point, distance};
    rtcPointQuery(scene_.get(), &query, &context, visit_near_face, &search);
    return search.found;
}

} // namespace VelmAlgorithm::Texturing
