#pragma once

#include "platform/mesh/Simplify.h"
#include "platform/mesh/Topology.h"
#include "platform/mesh/inner/Quadric.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <set>

namespace VelmAlgorithm {

/// A manifold mesh under simplification: what each edge collapse would cost, whether it is sound, and the collapse.
///
/// A collapse reads and writes only the faces around the two ends of its edge, and their vertices. So threads may
/// collapse side by side, as long as each keeps to edges whose `Neighbourhood` lies in a set of vertices of its own.
class CollapseMesh {
public:
    /// Costs of this or more mark an edge that is not on offer.
    static constexpr float kRefused = std::numeric_limits<float>::max();

    struct Fan {
        std::vector<int> leaving;    ///< The half-edges that leave a vertex.
        std::vector<int> neighbours; ///< One more than those, on a border.
    };

    /// The fans at the origin and at the target of a half-edge.
    using Neighbourhood = std::array<Fan, 2>;

    CollapseMesh(const BaseTriMesh& mesh, std::vector<int> twins, const SimplifyParam& param);

    /// An edge has its cost at one of its half-edges; the other is not on offer.
    const std::vector<float>& costs() const { return costs_; }
    const FaceList& faces() const { return faces_; }
    size_t used_vertices() const;

    void gather_fan(int vertex, Fan& fan) const;

    /// A closed part of no more than this many vertices keeps a volume in proportion to its area.
    static constexpr size_t kSmallPart = 8;

    /// The vertices of the closed part around the edge, when it has no more than kSmallPart; else none. False when
    /// that needs a vertex that is not `readable(vertex)`: one that another thread may be changing.
    template <typename Readable>
    bool gather_part(const Neighbourhood& around, const Readable& readable, std::vector<int>& part) const;

    /// Collapses the edge if that is sound. If not, it stays refused until one of its ends changes or `reconsider`;
    /// or, where only a thin face would add more error than the pass takes, it waits at that error as its cost.
    /// `smallPart` is what gather_part found.
    bool try_collapse(int halfedge, Neighbourhood& around, const std::vector<int>& smallPart);

    /// The dearest collapse of the pass at hand: a thin face that lies flat within it may stay.
    void set_pass_cost(float cost) { passCost_ = cost; }

    /// From now on a collapse may turn a face by up to a right angle, rather than by 72 degrees. The faces of a mesh of
    /// a dozen vertices meet at such angles, and its last collapses turn them as far.
    void allow_right_turns() { maxTurn_ = 0.0F; }
    /// Until allow_right_turns, a collapse may turn a face only as far as this cosine allows.
    void limit_turns(float cosine) { maxTurn_ = cosine; }
    /// The cosine of the angle, 72 degrees, by which one collapse may turn a face, unless limit_turns says otherwise.
    static constexpr float kMaxTurn = 0.3F;

    /// As try_collapse, on one thread and without a texture, but where the link condition refuses the edge, the edges
    /// from its ends to each neighbour that they share besides the apexes of its faces turn first, where that keeps the
    /// surface sound. The turns stay only if the collapse goes.
    bool try_collapse_turning(int halfedge);

    /// Offers the refused edges again, from now on under this limit for thin triangles.
    void reconsider(double minQuality);

    /// Where no edge can collapse without joining two sides of a handle: cuts the surface along a loop of three edges
    /// that bounds no face, keeps off the mesh's lines and leaves its piece whole, the shortest but `skip`, and closes
    /// each side with a triangle, drawn a little into that side so that the two do not touch. That lowers the genus by
    /// one and adds three vertices. False, with nothing changed, where there is no such loop or the mesh has a
    /// texture.
    ///
    /// The first cut lists the loops, and they are kept up to date from then on: until forget_loops, the mesh may
    /// change only by cuts and try_collapse_turning.
    bool cut_handle(int skip = 0);
    /// Whether two faces across an edge close further than kFold.
    bool folds_back() const;
    /// The volume that the faces enclose, negative where they face inward; only closed pieces' is meaningful.
    double volume() const;
    /// The sum of the squared distances from the points to the nearest of the faces, each of which it tries.
    double squared_distance(const std::vector<Eigen::Vector3f>& points) const;
    /// Drops the loops that the cuts keep.
    void forget_loops() { loops_.reset(); }
    /// The vertices that a cut adds.
    static constexpr size_t kCutAdds = 3;
    /// Offers again the refused edges that leave the vertex, its neighbours or theirs: a collapse or a cut there may
    /// have freed them, or the edges that would turn to let them go.
    void reconsider_around(int vertex);
    bool uses(int vertex) const { return leaving_[vertex] != kNone; }
    /// From now on, until this is called with null, each half-edge that is given a cost below kRefused is added to
    /// `offered`. On one thread only.
    void record_offers(std::vector<int>* offered) { offered_ = offered; }

    /// Moves the vertices of the result towards `input`, the vertices of the mesh that this was made from, each of
    /// which is nearest to a face near the vertex that it was merged into. It minimises the squared distances from
    /// them in turns: their nearest points are found, then the vertices move by a least-squares step. Borders, seams
    /// and their junctions stay; with a texture or colours, vertices move only along the surface's normal, so that what
    /// they show stays in place. Without either, an edge between two faces may also turn to join their other two
    /// corners, where that brings the surface nearer the points. A step that would turn
    /// a face far, fold it against its neighbour or make it thin is taken back at that face. Once a handle has been
    /// cut, the points' nearest faces are searched among all, and the vertices are also held near the surface of
    /// `inputFaces`.
    void fit_to(const std::vector<Eigen::Vector3f>& input, const std::vector<BaseTriFace>& inputFaces);

    /// Moves the result into the mesh that this was made from, and returns the former index of each vertex that stays.
    std::vector<int> write_to(BaseTriMesh& mesh);

private:
    /// Two faces across an edge may not close further than this, as a cosine (150 degrees), unless they were as close
    /// before. A collapse may turn a face only so far, but turns add up over many of them.
    static constexpr float kFold = -0.866F;

    /// Borders and UV seams are the mesh's lines. Ordered by how little a vertex may move. A junction, where seams meet
    /// or end away from a border, may only go to the other end of one of them.
    enum class Freedom : uint8_t { Surface, AlongLine, Junction, Fixed };

    struct Placement {
        Eigen::Vector3d offset; ///< From the origin of the half-edge.
        Quadric quadric;        ///< Of both ends, seen from that origin.
        double along = 0;       ///< 0 at the origin, 1 at the target.
        bool onEdge = true;
    };

    /// A point of the old surface, as a blend of three face corners.
    struct Blend {
        Eigen::Vector3i corners;
        Eigen::Vector3f weights;

        Eigen::Vector2f uv(const std::vector<Eigen::Vector2f>& uvs) const;
    };

    /// On one side of the edge: the texture coordinates of its two ends, and the one that replaces them.
    struct UvChange {
        std::array<Eigen::Vector2f, 2> before;
        Eigen::Vector2f after;
    };
    using UvChanges = std::array<UvChange, 2>;

    bool textured() const { return !uvs_.empty(); }
    bool is_line(int halfedge) const;
    bool splits_uv(int leaving) const;
    /// The planes of the faces around the vertex, and of its lines.
    Quadric quadric_of(int vertex) const;
    /// The error counts over the surface and as much again at each vertex of the input: so a detail that the input
    /// spends many vertices on is not traded away because its faces are small, nor a large flat corner because it has
    /// only one vertex.
    void set_quadrics();
    Freedom freedom_of(int vertex) const;
    /// Sets the freedom of every vertex and the cost of every edge.
    void assess_all();
    /// `faceNormal` is that of the half-edge's face, of any length.
    bool is_crease(int halfedge, const Eigen::Vector3d& faceNormal) const;
    /// Of the plane that holds the edge, in square millimetres: 0 unless it is a border, a seam or a crease.
    double line_weight(int halfedge, const Eigen::Vector3d& faceNormal) const;
    void add_line(int halfedge, double weight, Quadric& quadric) const;

    Placement place(int halfedge) const;
    float cost_of(int halfedge) const;
    void update_cost(int halfedge);

    bool is_on_edge(int leaving, int halfedge) const;
    bool keeps_topology(int halfedge, Neighbourhood& around) const;
    /// `area` is what the merged vertex at `point` stands for. `needleError` receives the most that a face thinner
    /// than the floor adds along its long edges, as needle_error.
    bool keeps_shape(int halfedge, const Neighbourhood& around, const Eigen::Vector3f& point, double area,
                     double& needleError) const;
    /// What the face that the merged vertex at `point` makes with `b` and `c` adds to the error along its two new
    /// edges, at most: how far the middle of each lies off the surface, over the `area` that the vertex stands for.
    /// `normal` is the unit normal of the surface at `point`.
    double needle_error(double area, const Eigen::Vector3f& normal, const Eigen::Vector3f& point, int b, int c) const;
    /// Whether a face of the fan of `halfedge`'s collapse to `point`, whose normal turns from `before` to `after`,
    /// folds against the face across its `side`.
    bool folds_against(int side, int halfedge, const Eigen::Vector3f& point, const Eigen::Vector3f& before,
                       const Eigen::Vector3f& after) const;
    /// A closed part that is down to a few vertices must keep a volume in proportion to its area.
    bool keeps_volume(int halfedge, const std::vector<int>& part, const Eigen::Vector3f& point) const;
    bool keeps_charts(int halfedge, const Neighbourhood& around, const UvChanges& changes) const;

    Blend nearest_blend(const Neighbourhood& around, const Eigen::Vector3f& point) const;
    UvChanges uv_changes(int halfedge, const Placement& placement, const Blend& blend) const;
    static const Eigen::Vector2f& changed(const Eigen::Vector2f& uv, int end, const UvChanges& changes);

    void merge_ends(int halfedge, const Neighbourhood& around, int kept);

    /// A point of the input, and where on the result it lies nearest.
    struct Foot {
        int face = kNone;
        Eigen::Vector3f weights = Eigen::Vector3f::Zero();
    };
    /// Searches the faces around the vertex that `point` was merged into, or else its last foot's face and those next
    /// to it.
    Foot foot_of(const Eigen::Vector3f& point, int vertex, const Foot& last) const;
    /// Takes `face` for the foot of `point` if it lies nearer than `nearest`, a squared distance.
    void try_foot(const Eigen::Vector3f& point, int face, Foot& best, float& nearest) const;
    /// Whether, moved from `start`, the face has kept its course, its neighbours and its shape.
    bool fits_well(int face, const std::vector<Eigen::Vector3f>& start) const;
    /// Whether the two vertices share an edge.
    bool has_edge(int from, int to) const;
    /// Turns the edge to join the two apexes of its faces, and returns the half-edges whose twins changed.
    std::array<int, 4> flip(int halfedge);
    /// A flip, with what it changed.
    struct Turn {
        int halfedge = kNone;
        std::array<BaseTriFace, 2> faces;
        std::array<int, 4> outer{}; ///< The twins outside, by the half-edges that hold them before the flip.
        std::array<int, 4> sides{}; ///< Those half-edges, as flip returns them.
    };
    Turn turn(int halfedge);
    void turn_back(const Turn& turn);
    /// Whether turning the edge keeps the surface sound: not a line or a crease, no face turned over, folded against
    /// its neighbour or thinner than before, and each end left with three edges or more.
    bool may_turn(int halfedge) const;
    /// Whether turning the edge leaves each end three edges or more, and no face thinner than the thinner of its two
    /// faces or than the floor.
    bool turn_keeps_shape(int halfedge) const;
    /// The half-edge between two vertices that can turn, or kNone.
    int turnable_edge(int from, int to) const;
    void update_costs_around(int vertex);
    /// As try_collapse_turning, but leaves the loops that the cuts keep as they were.
    bool collapse_turning(int halfedge);
    /// Items sorted into numbered bins, each bin's in the order given: bin `b` holds `items[first[b]]` up to
    /// `items[first[b + 1]]`.
    template <typename Item>
    struct Bins;
    /// The edges, each as one of its half-edges in order, whose turning would bring the input's points on their two
    /// faces (`onFace`) nearer by kFlipGain.
    std::vector<int> gaining_flips(const std::vector<Eigen::Vector3f>& input, const Bins<int>& onFace) const;
    /// Turns the edge, and keeps it turned if the faces around it still fit well; else leaves the edge as it was.
    bool try_flip(int halfedge, const std::vector<Eigen::Vector3f>& start);
    /// Turns edges where the input's points that lie nearest the two faces come nearer the two that take their place,
    /// and sets those points' feet again. Each face changes at most once.
    void flip_edges(const std::vector<Eigen::Vector3f>& input, std::vector<Foot>& feet,
                    const std::vector<Eigen::Vector3f>& start);

    /// What the fit moves and watches: the movable vertices, the place of each vertex among them (or kNone), the faces
    /// that are left, and where each vertex of the result stood when the fit began.
    struct FitFrame {
        /// The vertices of the surface, then from `firstOnBorder` those of the border.
        std::vector<int> movable;
        size_t firstOnBorder = 0;
        std::vector<int> slot;
        std::vector<int> live;
        std::vector<Eigen::Vector3f> start;
    };
    /// Kept from one step of the fit to the next: the input's points less their feet, and where the movable vertices
    /// stood before the step.
    struct FitBuffers {
        std::vector<Eigen::Vector3f> residuals;
        std::vector<Eigen::Vector3f> before;
        std::vector<Eigen::Vector3f> anchors; ///< The input's surface nearest each movable vertex.
        std::vector<float> slack;             ///< How far from it the vertex may lie unpulled.
        std::vector<float> startOff;          ///< How far from it each lay when the fit began.
    };
    /// The nearest points of the input's surface.
    class NearestSurface;
    /// Sets the anchors and slack of the movable vertices where they stand.
    void find_surface(const NearestSurface& surface, const std::vector<int>& movable, FitBuffers& buffers) const;
    FitFrame fit_frame() const;
    /// The foot of each point of the input on the faces around the vertex that it was merged into.
    std::vector<Foot> merged_feet(const std::vector<Eigen::Vector3f>& input) const;
    /// Sets each foot again, on its face or one next to it, once the surface has moved.
    void follow_feet(const std::vector<Eigen::Vector3f>& input, std::vector<Foot>& feet) const;
    /// Sets each foot again, on the faces around the result's vertices nearest its point or those next to its face.
    void find_nearest_feet(const std::vector<Eigen::Vector3f>& input, std::vector<Foot>& feet) const;
    /// The input's points on each movable vertex, as a point and its corner of the foot's face, in their order.
    Bins<std::pair<int, int>> corners_on_vertices(const std::vector<Foot>& feet, const FitFrame& frame) const;
    /// The unit normal of the fan of each vertex.
    std::vector<Eigen::Vector3f> fan_normals(const std::vector<int>& vertices) const;
    /// Moves each movable vertex part of the way to where it alone would best fit the points on its faces; those from
    /// `firstAlongNormal` on only along their normals, which `normals` holds from there.
    void step_to_fit(const std::vector<Eigen::Vector3f>& input, const std::vector<Foot>& feet,
                     const Bins<std::pair<int, int>>& onVertex, const std::vector<int>& movable,
                     const std::vector<Eigen::Vector3f>& normals, size_t firstAlongNormal, FitBuffers& buffers);
    /// Puts each closed piece that the fit has turned inside out back where it began: a flat one may pass through
    /// itself, its faces each turned little.
    void keep_bodies(const FitFrame& frame);
    /// Puts the corners of each face that no longer fits well back `before` the step.
    void take_back_misfits(const FitFrame& frame, const std::vector<Eigen::Vector3f>& before);
    void write_texture(BaseTriMesh& mesh) const;

    /// Three edges around a handle, as the half-edges that run along them one after the other; their faces lie on the
    /// loop's left.
    using Loop = std::array<int, 3>;
    using MeasuredLoop = std::pair<float, Loop>; ///< With its length.
    /// The loops that bound no face and whose corners may move freely on the surface: those that begin at each vertex,
    /// their lowest corner, and all of them shortest first. A loop changes only where the faces around one of its
    /// corners, or a corner's place, do.
    struct HandleLoops {
        std::vector<std::vector<MeasuredLoop>> from;
        std::set<MeasuredLoop> shortest;
        std::vector<uint8_t> sides; ///< For separates.
    };
    void list_loops();
    /// Lists again the loops that begin at the vertex.
    void relist_loops_from(int vertex);
    /// Lists again the loops that may have changed when the faces around the vertices and their neighbours, or the
    /// places of those, did.
    void relist_loops_near(const std::vector<int>& vertices);
    /// Adds the loops that begin along `halfedge` from its lower end, each with its length. `sharing` holds the
    /// vertices that share a face with that end.
    void add_loops_from(int halfedge, const std::vector<int>& sharing, std::vector<MeasuredLoop>& loops) const;
    /// Whether cutting along the loop would part its piece in two. `sides` holds 0 for each face, before and after.
    bool separates(const Loop& loop, std::vector<uint8_t>& sides) const;
    /// Marks the faces across the edges of `face` off the loop that bear no mark with `side`, and adds them to
    /// `reached`. Returns whether one of them bears the other side's mark.
    bool spread(const Loop& loop, int face, uint8_t side, std::vector<uint8_t>& sides, std::vector<int>& reached) const;
    /// Splits the surface along the loop and closes each side with a triangle. Returns the corners of the triangle on
    /// the left, then those of the one on the right.
    std::array<int, 6> cut_along(const Loop& loop);
    int copy_vertex(int vertex);
    int add_face(const BaseTriFace& corners, int source);
    /// Moves the corners of each closing triangle part of the way to the middle of their other neighbours, as far as
    /// no face around them turns over.
    void draw_apart(const std::array<int, 6>& corners);
    /// Gives the vertices and faces that cuts added their place in the mesh's other lists.
    void append_cut_copies(BaseTriMesh& mesh) const;

    SimplifyParam param_;
    double passCost_ = 0;
    float maxTurn_; ///< The cosine of the angle by which one collapse may turn a face.
    std::vector<int>* offered_ = nullptr;
    std::optional<HandleLoops> loops_; ///< From the first cut until forget_loops.
    bool cut_ = false;                 ///< Whether a handle has been cut.
    double colourWeight_ = 0;          ///< Square millimetres for a squared difference in colour of 1.

    FaceList faces_; ///< A collapsed face begins with kNone.
    std::vector<int> twins_;
    std::vector<float> costs_;
    std::vector<Eigen::Vector2f> uvs_; ///< At the origin of each half-edge; empty without a texture.

    std::vector<Eigen::Vector3f> points_;
    std::vector<Eigen::Vector3f> colours_; ///< Empty without colours.
    std::vector<int> leaving_;             ///< Any half-edge of the vertex, or kNone.
    std::vector<int> mergedInto_;          ///< The vertex that each one that went was merged into, or kNone.
    std::vector<Freedom> freedom_;
    std::vector<Quadric::Packed> quadrics_; ///< Each seen from its vertex.

    size_t firstAdded_ = 0;        ///< Vertices from here on were added by cuts.
    std::vector<int> copiedFrom_;  ///< The vertex of the input that each one added by a cut copies.
    size_t firstAddedFace_ = 0;    ///< Faces from here on were added by cuts.
    std::vector<int> faceSources_; ///< A face of the input that lends each added one its other properties.
};

template <typename Readable>
bool CollapseMesh::gather_part(const Neighbourhood& around, const Readable& readable, std::vector<int>& part) const
{
    part.clear();
    // Each end is the other's neighbour, and they share two more: so many stay around the merged vertex.
    if (around[0].neighbours.size() + around[1].neighbours.size() - 4 > kSmallPart - 2)
        return true;
    for (const Fan& fan : around) {
        if (fan.neighbours.size() != fan.leaving.size()) {
            part.clear();
            return true;
        }
        for (const int neighbour : fan.neighbours) {
            if (std::find(part.begin(), part.end(), neighbour) == part.end())
                part.push_back(neighbour);
        }
    }
    // The ends are among their neighbours; the rest of the part lies beyond.
    for (std::size_t next = 0; next < part.size(); ++next) {
        if (part.size() > kSmallPart) {
            part.clear();
            return true;
        }
        if (!readable(part[next]))
            return false;
        bool open = false;
        walk_fan(twins_, leaving_[part[next]], [&](int leaving) {
            open |= twins_[leaving] == kNone;
            if (const int neighbour = target_of(faces_, leaving);
                std::find(part.begin(), part.end(), neighbour) == part.end())
                part.push_back(neighbour);
        });
        if (open) {
            part.clear();
            return true;
        }
    }
    return true;
}

} // namespace VelmAlgorithm
