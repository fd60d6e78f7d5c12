/*
 * Turns a string of bytes into a small, often broken mesh and up to four operations on it, and
 * throws when a promise is broken. One Dice is handed first to makeMesh and then to each operation
 * picked from kOperations, so they share a single read position and the meaning of a byte depends
 * on the bytes taken before it. An operation draws its own arguments, checks what is particular to
 * it and returns a result code; apply adds the checks common to them all, against a copy made
 * beforehand. The seeds lay out their bytes in that same reading order.
 */
#include "platform/data/Result.h"
#include "platform/mesh/Clip.h"
#include "platform/mesh/CutPlane.h"
#include "platform/mesh/HoleRegions.h"
#include "platform/mesh/JoinCloud.h"
#include "platform/mesh/MarkerHoles.h"
#include "platform/mesh/PointDistance.h"
#include "platform/mesh/Reflect.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Simplify.h"
#include "platform/mesh/Smooth.h"
#include "platform/reconstruction/OrvenixPost.h"
#include "tests/fuzz/Targets.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <set>

namespace VelmTest::Fuzz {
namespace {

using namespace VelmAlgorithm;
using Eigen::Vector3f;

/// Mirrors and patches multiply the faces; beyond this many, no further operation is tried.
constexpr std::size_t kMostFaces = 2000;
constexpr int kMostOperations = 4;

/// Decisions, one a byte; zeros once the input has run out. The finds in tests/fuzz/finds/meshes depend on the order
/// in which they are taken, so new ones belong at the end of their tables.
class Dice {
public:
    explicit Dice(std::string_view bytes) : bytes_(bytes) {}

    bool spent() const { return at_ >= bytes_.size(); }
    // One byte reaches 256 values, so in a longer list the entries from 256 on are not chosen. A
    // count of zero takes no byte at all, which shifts the meaning of all that follow.
    int below(std::size_t count) { return count == 0 ? 0 : static_cast<int>(byte() % count); }
    bool flag() { return below(2) == 1; }

    /// Mostly a multiple of a half, so that points coincide and line up; else a value at the edge of the type.
    float number()
    {
        // Sixteen entries, one for each byte from 240 to 255; another entry would need the
        // threshold below to move as well.
        constexpr float kOdd[] = {1e-3F, 1e-7F,  1e-20F,  1e-40F,   1.0000001F, 0.3F,      100, 1e4F,
                                  1e8F,  -1e19F, FLT_MAX, -FLT_MAX, INFINITY,   -INFINITY, NAN, -0.0F};
        const unsigned value = byte();
        // The shift by 8 makes byte 0 give 0, so input that has run out yields zeros. Byte 1 gives
        // 0.5, byte 8 gives 4, byte 9 wraps round to -4, and byte 17 is 0 again.
        return value >= 240 ? kOdd[value - 240] : static_cast<float>(static_cast<int>((value + 8) % 17) - 8) / 2;
    }

    Vector3f point()
    {
        // Named one by one so that the bytes are taken in the order x, y, z however the vector is
        // constructed.
        const float x = number();
        const float y = number();
        return {x, y, number()};
    }

    /// Mostly -1 to `most`.
    int count(int most)
    {
        const unsigned value = byte();
        // With `most` at 4, byte 0 gives 0, byte 4 gives 4 and byte 5 gives -1. The two highest
        // bytes give the ends of int instead, so callers must expect negative and enormous counts.
        return value == 255 ? INT_MAX : value == 254 ? INT_MIN : static_cast<int>((value + 1) % (most + 2)) - 1;
    }

private:
    // The cast keeps bytes above 127 from turning into negative numbers where char is signed. Once
    // spent, the position stays put and zeros follow.
    unsigned byte() { return spent() ? 0 : static_cast<unsigned char>(bytes_[at_++]); }

    // A view, not a copy: the caller's bytes must outlive the dice.
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Making the mesh

const std::vector<BaseTriMesh>& shapes()
{
    // The position in this list is what the first input byte selects, and damage takes the small
    // box by its index 2. Built on first use and shared afterwards, so users copy a shape before
    // changing it.
    static const std::vector<BaseTriMesh> all = {withHole(sphere(3, 1), {0, 0, 3}, 2),
                                                 box({4, 4, 4}, 2),
                                                 box({2, 2, 2}),
                                                 sphere(2, 0),
                                                 torus(3, 1, 6, 4),
                                                 sheet(4, 4),
                                                 sheet(2, 1),
                                                 BaseTriMesh()};
    return all;
}

// Makes one random change to the mesh. Face, corner and kind are drawn before the switch, even for
// kinds that use none of them, so each kind starts reading its own bytes at the same place.
void damage(BaseTriMesh& mesh, Dice& dice)
{
    // Earlier damage may have erased the last face, and the shape may have been empty from the
    // start; the lines below need a face to point at.
    if (mesh.faces.empty())
        mesh = sheet(1, 1);
    const auto vertex = [&] { return dice.below(mesh.vCoords.size()); };
    const auto face = mesh.faces.begin() + dice.below(mesh.faces.size());
    const int corner = dice.below(3);
    Vector3f& place = mesh.vCoords[(*face)[corner]];
    switch (dice.below(9)) {
    case 0:
        mesh.faces.erase(face);
        break;
    case 1:
        place = dice.point();
        break;
    case 2:
        // Two vertices now share one place while keeping separate indices, unlike the next case,
        // which makes the face use another vertex.
        place = mesh.vCoords[vertex()];
        break;
    case 3:
        (*face)[corner] = vertex();
        break;
    case 4:
        face->reverseInPlace();
        break;
    case 5:
        // The three draws may repeat a vertex, which gives a degenerate face, but each index is in
        // range.
        mesh.faces.push_back({vertex(), vertex(), vertex()});
        break;
    case 6:
        (*face)[corner] = mesh.add_vCoord(Vector3f(place + dice.point()));
        break;
    case 7:
        mesh = joined(mesh, moved(shapes()[2], motion({0, 0, 1}, 0, dice.point().cast<double>())));
        break;
    default:
        // A factor of zero flattens the mesh and a negative one turns it over along that axis.
        const Vector3f factors = dice.point();
        for (Vector3f& point : mesh.vCoords)
            point = point.cwiseProduct(factors);
    }
}

// Reads the shape, then the byte of flags, then the number of damages, then the damages
// themselves. The optional lists are made after the damage, so that they match the final vertices
// and faces.
BaseTriMesh makeMesh(Dice& dice)
{
    BaseTriMesh mesh = shapes()[dice.below(shapes().size())];
    // A whole byte: its low six bits switch the optional lists, and values from 248 on also make
    // the mesh illegal.
    const int lists = dice.below(256);
    for (int left = dice.below(24); left > 0; --left)
        damage(mesh, dice);

    if (lists & 1)
        mesh.update_VNrv();
    if (lists & 2)
        mesh.update_FNrv();
    if (lists & 4) {
        mesh.enable_vFlag();
        mesh.enable_fFlag();
    }
    if (lists & 8)
        mesh.enable_vColor();
    if (lists & 16 && !mesh.faces.empty()) {
        // Every third face is a chart of its own.
        mesh.enable_texture();
        mesh.textureImage = ColorImage(4, 4);
        // Two texture coordinates per vertex, at 2v and 2v + 1, each within 0 to 1. Entry 13, for
        // instance, is (0.75, 1).
        for (std::size_t i = 0; i < 2 * mesh.vCoords.size(); ++i)
            mesh.uvCoords.emplace_back(static_cast<float>(i % 5) / 4, static_cast<float>(i % 7) / 6);
        // A corner at vertex 5 uses entry 10, or entry 11 in every third face when bit 32 is set.
        // Neighbouring faces then disagree at a shared vertex, which is a texture seam.
        for (std::size_t i = 0; i < mesh.faces.size(); ++i)
            mesh.fTexIds[i] = 2 * mesh.faces[i].array() + (i % 3 == 0 && lists & 32);
    }
    // Comes last, so that the normals and texture indices above are worked out from faces that are
    // in range. An odd byte gives -1, an even one the index just past the last vertex.
    if (lists >= 248 && !mesh.faces.empty())
        mesh.faces.back()[0] = lists & 1 ? -1 : static_cast<int>(mesh.vCoords.size());
    return mesh;
}

// What may be asked of a result

bool isManifold(const BaseTriMesh& mesh)
{
    // Must come first, since the topology is worth asking for only when the indices can be
    // followed.
    if (!mesh.is_legal())
        return false;
    // Two faces back to back pass every test of edges and fans, but enclose nothing.
    std::set<std::set<int>> distinctFaces;
    // Sets of vertices ignore order and winding, so faces (0, 1, 2) and (2, 1, 0) count as one and
    // the sizes compared below differ.
    for (const BaseTriFace& face : mesh.faces)
        distinctFaces.emplace(face.begin(), face.end());
    const Topology topology = topologyOf(mesh);
    return topology.crowdedEdges == 0 && topology.pinchedVertices == 0 && topology.degenerateFaces == 0 &&
           distinctFaces.size() == mesh.faces.size();
}

bool isClosed(const BaseTriMesh& mesh)
{
    return isManifold(mesh) && topologyOf(mesh).borderEdges == 0;
}

template <class List>
bool allFinite(const List& list)
{
    // An empty list passes, so a mesh without the optional list in question is not held to
    // anything.
    return std::all_of(list.begin(), list.end(), [](const auto& entry) { return entry.allFinite(); });
}

// The operations. Each returns its result code, and checks what only it promises.

int repair(BaseTriMesh& mesh, Dice&)
{
    return remove_non_manifold_verts(mesh);
}

int removeSmallParts(BaseTriMesh& mesh, Dice& dice)
{
    return remove_mesh_smallarea(mesh, 0.5F, dice.number());
}

int deleteFaces(BaseTriMesh& mesh, Dice& dice)
{
    std::vector<std::uint8_t> doomed(mesh.faces.size());
    // The same face may be drawn twice, so up to seven faces are marked, possibly fewer.
    for (int left = dice.below(8); left > 0 && !doomed.empty(); --left)
        doomed[dice.below(doomed.size())] = 1;
    return delete_faces(mesh, doomed);
}

int removeNeedles(BaseTriMesh& mesh, Dice& dice)
{
    std::vector<int> lines(mesh.vCoords.size());
    // Multiplied as a double, so that even FLT_MAX times ten stays finite.
    const double distance = 10.0 * dice.number();
    const int result = refine_marching_cube(mesh, distance, lines, dice.flag());
    require(lines.size() == mesh.vCoords.size(), "the line index follows the vertices");
    return result;
}

int simplify(BaseTriMesh& mesh, Dice& dice)
{
    SimplifyParam param;
    // Negated, so that a zero byte, and with it input that has run out, leaves this and the
    // texture switched on.
    param.optimalPlacement = !dice.flag();
    param.keepTexture = !dice.flag();
    param.lockBorders = dice.flag();
    // Without this flag the three weights keep their defaults and take no bytes.
    if (dice.flag()) {
        param.borderWeight = dice.number();
        param.maxError = dice.number();
        param.minQuality = dice.number();
    }
    BaseTriMesh before = mesh;
    std::vector<int> survivors;
    const int result = simplify_mesh(mesh, dice.below(64), param, &survivors);
    // The comparison is with a repaired copy of the input, so that holes and parts altered by a
    // repair are not blamed on simplifying. The copy is repaired only after a success, since
    // nothing is compared otherwise.
    if (result == kSuccess && remove_non_manifold_verts(before) == kSuccess && isManifold(mesh)) {
        require(survivors.size() == mesh.vCoords.size(), "every vertex has an ancestor");
        require(topologyOf(mesh).borderLoops == topologyOf(before).borderLoops, "simplifying keeps the holes");
        require(topologyOf(mesh).pieces == topologyOf(before).pieces, "simplifying keeps the parts");
    }
    return result;
}

int denoise(BaseTriMesh& mesh, Dice& dice)
{
    DenoiseParam param;
    param.normalIterations = dice.count(4);
    param.vertexIterations = dice.count(4);
    return mesh_denoise_geometric_fidelity(mesh, param);
}

int smooth(BaseTriMesh& mesh, Dice& dice)
{
    // Drawn in a statement of its own: the order in which function arguments are evaluated is
    // unspecified, and two draws in one call could swap their bytes between compilers.
    const float maxShift = dice.number();
    return smooth_mesh_fix_bounding_box(mesh, maxShift, dice.count(6), LapWeightType::Uniform);
}

int optimise(BaseTriMesh& mesh, Dice& dice)
{
    return mesh_smooth_and_optimal(mesh, dice.count(100), 0);
}

int removeSpikes(BaseTriMesh& mesh, Dice& dice)
{
    return remove_spikes(mesh, dice.number());
}

int mirror(BaseTriMesh& mesh, Dice& dice)
{
    const Vector3f centre = dice.point();
    const Vector3f normal = dice.point();
    return mesh_reflect_by_plane(mesh, centre, normal, dice.flag());
}

int flip(BaseTriMesh& mesh, Dice& dice)
{
    // Two or more draws may stand in one braced list, because its entries are evaluated from left
    // to right.
    return flip_face_by_selected_faces(mesh, {dice.count(90), dice.count(9), dice.count(9)});
}

int cut(BaseTriMesh& mesh, Dice& dice)
{
    const Eigen::Vector3d normal = dice.point().cast<double>();
    const Eigen::Vector3d point = dice.point().cast<double>();
    const bool close = dice.flag();
    // Asked beforehand, because the cut writes its result over its own input. The check below also
    // covers a refused cut, which must leave the closed mesh as it was.
    const bool staysClosed = close && isClosed(mesh);
    const int result = ClipClosedSurface().RequestData(mesh, mesh, normal, point, close);
    require(!staysClosed || isClosed(mesh), "a capped cut keeps a mesh closed");
    return result;
}

FillHolesParam fillParam(Dice& dice)
{
    FillHolesParam param;
    param.smooth = dice.count(2);
    param.rimDensity = dice.flag();
    return param;
}

int fillAll(BaseTriMesh& mesh, Dice& dice)
{
    const int result = fill_holes_if(
        mesh, [](const HoleLoop&) { return true; }, fillParam(dice));
    require(result != kSuccess || isClosed(mesh), "filling every hole closes a mesh");
    return result;
}

int fillSmall(BaseTriMesh& mesh, Dice& dice)
{
    std::vector<HoleLoop> holes;
    if (const int result = find_holes(mesh, 10.0 * dice.number(), holes); result != kSuccess)
        return result;
    // Adds a hole that find_holes did not report; its indices may be negative, repeated or past
    // the last vertex.
    if (dice.flag())
        holes.push_back({dice.count(20), dice.count(20), dice.count(20)});
    return dice.flag() ? fill_holes(mesh, holes, fillParam(dice)) : quick_fill_holes(mesh, holes, {dice.count(20)});
}

// Finds and patches the holes on a half-edge copy, then merges the patches into the original mesh
// one at a time. An early return therefore leaves that mesh untouched.
int fillOneByOne(BaseTriMesh& mesh, Dice& dice)
{
    TriMesh halfEdges;
    std::vector<HalfedgeLoop> holes;
    HoleRegions patches;
    if (const int result = BaseTriMesh_convert_to_TriMesh(mesh, halfEdges); result != kSuccess)
        return result;
    find_holes(halfEdges, holes);
    if (const int result = fill_holes(halfEdges, holes, patches, fillParam(dice)); result != kSuccess)
        return result;
    // Asked before the first merge changes the mesh. On a mesh that was not manifold a merge may
    // fail, and the loop goes on with the next patch.
    const bool wasManifold = isManifold(mesh);
    for (std::size_t i = 0; i < holes.size(); ++i) {
        // Regions and vertex maps are looked up by hole number, so all three lists must run in
        // parallel.
        const int result = merge_back_hole_region(mesh, patches.regions[i], patches.vertexMaps[i]);
        require(result == kSuccess || !wasManifold, "a patch fits the mesh that it was made for");
    }
    require(!wasManifold || isClosed(mesh), "merging every patch closes a mesh");
    return kSuccess;
}

int convert(BaseTriMesh& mesh, Dice& dice)
{
    TriMesh halfEdges;
    const std::size_t faces = mesh.faces.size();
    if (const int result = BaseTriMesh_convert_to_TriMesh(mesh, halfEdges, dice.flag()); result != kSuccess)
        return result;
    require(halfEdges.n_faces() == faces, "a conversion drops no face");
    return TriMesh_convert_to_BaseTriMesh(halfEdges, mesh);
}

int removeMarker(BaseTriMesh& mesh, Dice& dice)
{
    const std::vector<Vector3f> markers{dice.point(), dice.point()};
    return remove_marker_mesh(mesh, {markers[0]}, {markers[1]}, {dice.number()}, true, 0.5, 1);
}

int fillMarker(BaseTriMesh& mesh, Dice& dice)
{
    const std::vector<Vector3f> markers{dice.point(), dice.point()};
    std::vector<Vector3f> filled;
    return auto_marker_post_process(mesh, {markers[0]}, {markers[1]}, {dice.number()}, filled, {});
}

int measure(BaseTriMesh& mesh, Dice& dice)
{
    // Starts positive, so an estimate that leaves it alone passes, and one that writes zero, a
    // negative number or NaN does not.
    float distance = 1;
    estimate_point_dis_mesh(mesh, distance);
    require(distance > 0 && std::isfinite(distance), "an edge length is positive");
    estimate_point_dis_cloud(mesh, distance);
    require(distance > 0 && std::isfinite(distance), "a point distance is positive");

    // The points may coincide or hold NaN; once the input has run out all three are the origin.
    // The frame must be finite even then.
    const std::vector<Vector3f> plane{dice.point(), dice.point(), dice.point()};
    Vector3f middle;
    float width = 0;
    float height = 0;
    RigidMatrix toPlane;
    get_mesh_cut_plane_info(mesh, plane[0], plane[1], plane[2], middle, width, height, toPlane);
    require(toPlane.is_finite(), "a plane's frame is finite");

    Cloud both;
    // The null entry between two real meshes is deliberate, and keeps its own matrix so that the
    // two lists stay the same length.
    join_cloud({&mesh, nullptr, &mesh}, {toPlane, {}, {}}, both);
    require(!isManifold(mesh) || is_watertight(mesh) == isClosed(mesh), "watertight means closed");
    return kSuccess;
}

int reconstruct(BaseTriMesh& mesh, Dice& dice)
{
    // A copy, because the engine is built on `mesh`, where the result is looked for. Declared
    // before the engine, so it outlives it.
    BaseTriMesh input = mesh;
    if (dice.flag())
        input.faces.clear();
    OrvenixLaserPost engine(mesh);
    engine.param._meshingType = static_cast<MeshingMode>(dice.below(3));
    engine.param._minSmallPartArea = dice.number();
    engine.param._simpRate = dice.number();
    // Coarse, whatever the model's size: a fine surface is only slow.
    engine.param._pointDist = input.bounds().size().maxCoeff() / static_cast<float>(1 + dice.below(6));
    engine.append_input_mesh(&input, 1, {});
    const int result = engine.run_post({}, {});
    require(result != kSuccess || !mesh.faces.empty(), "a surface has faces");
    require(result != kSuccess || engine.param._meshingType != MeshingMode::Closed || isClosed(mesh),
            "a closed surface is closed");
    return result;
}

/// Whether a result is manifold.
enum class Manifold { Maybe, IfItWas, Always };

struct Operation {
    const char* name;
    int (*apply)(BaseTriMesh&, Dice&);
    Manifold manifold;
};

// A byte picks a row by its remainder, so with these 20 rows byte 23 means row 3. Another row at
// the end keeps the meaning of bytes below 20 but changes that of some larger ones.
constexpr Operation kOperations[] = {
    {"repair", repair, Manifold::Always},
    {"removeSmallParts", removeSmallParts, Manifold::IfItWas},
    {"deleteFaces", deleteFaces, Manifold::Maybe},
    {"removeNeedles", removeNeedles, Manifold::IfItWas},
    {"simplify", simplify, Manifold::IfItWas},
    {"denoise", denoise, Manifold::IfItWas},
    {"smooth", smooth, Manifold::IfItWas},
    {"optimise", optimise, Manifold::IfItWas},
    {"removeSpikes", removeSpikes, Manifold::IfItWas},
    {"mirror", mirror, Manifold::IfItWas},
    {"flip", flip, Manifold::Maybe},
    {"cut", cut, Manifold::Always},
    {"fillAll", fillAll, Manifold::Always},
    {"fillSmall", fillSmall, Manifold::IfItWas},
    {"fillOneByOne", fillOneByOne, Manifold::IfItWas},
    {"convert", convert, Manifold::IfItWas},
    {"removeMarker", removeMarker, Manifold::Maybe},
    {"fillMarker", fillMarker, Manifold::IfItWas},
    {"measure", measure, Manifold::IfItWas},
    {"reconstruct", reconstruct, Manifold::Always},
};

// Holds an operation to the promises they share: a known result code, an untouched mesh on
// failure, and a legal, finite result on success. An illegal input is held to the result code
// alone.
void apply(const Operation& operation, BaseTriMesh& mesh, Dice& dice)
{
    const BaseTriMesh before = mesh;
    const int result = operation.apply(mesh, dice);
    require(result == kSuccess || result == kIllegalInput || result == kEmptyData, "only the input makes it fail");
    if (!before.is_legal())
        return;
    if (result != kSuccess) {
        require(mesh.vCoords == before.vCoords && mesh.faces == before.faces, "a failure changes nothing");
        return;
    }
    require(mesh.is_legal(), "a legal mesh stays legal");
    require(allFinite(mesh.vColors) && allFinite(mesh.uvCoords), "colours and texture coordinates stay finite");
    // Unlike colours, normals need be finite only if they were so before, or were absent.
    require(!allFinite(before.vNrvs) || allFinite(mesh.vNrvs), "normals stay finite");
    if (operation.manifold == Manifold::Always || (operation.manifold == Manifold::IfItWas && isManifold(before)))
        require(isManifold(mesh), "the result is manifold");
}

void run(std::string_view input)
{
    Dice dice(input);
    BaseTriMesh mesh = makeMesh(dice);
    // The size is tested between operations, so a single one may still go past the limit.
    for (int done = 0; done < kMostOperations && !dice.spent() && mesh.faces.size() <= kMostFaces; ++done) {
        const Operation& operation = kOperations[dice.below(std::size(kOperations))];
        try {
            apply(operation, mesh, dice);
        } catch (const std::logic_error& error) {
            // Puts the operation's name before the broken promise. Exceptions of other kinds pass
            // through unchanged.
            throw std::logic_error(operation.name + std::string(": ") + error.what());
        }
    }
}

/// Every operation on every shape, undamaged, with all lists and plain parameters; then some throws of the dice.
std::vector<std::string> seeds()
{
    std::vector<std::string> all;
    for (char shape = 0; shape < static_cast<char>(shapes().size()); ++shape) {
        // Shape, all six list flags, no damage, operation, then parameters. Bytes that the
        // operation leaves over choose further ones: repair takes none, so the 2 after it starts
        // deleteFaces.
        for (char operation = 0; operation < static_cast<char>(std::size(kOperations)); ++operation)
            all.push_back({shape, 63, 0, operation, 2, 1, 1, 4, 0, 0, 1});
    }
    // Default seeded, so every run produces the same 400 inputs.
    std::mt19937 random;
    for (int count = 0; count < 400; ++count) {
        std::string& bytes = all.emplace_back(80, '\0');
        std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(random()); });
        bytes[2] = static_cast<char>(count % 8); // How often the mesh is damaged.
    }
    return all;
}

} // namespace

// The extern declaration in the header gives this constant external linkage; without it the name
// would be local to this source.
const Target meshes{run, seeds};

} // namespace VelmTest::Fuzz
