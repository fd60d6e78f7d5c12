/*
 * Fills the charts that no view sees with colours carried over from the painted ones. Vertex
 * colours are first read out of the painted part of the atlas, then grown across the unseen faces
 * and smoothed, and finally spread over the texels of each unseen chart. The painted charts must
 * therefore have their texels before this runs. The growth is complete before the charts are
 * filled in parallel, and the tasks share it for reading.
 */
#include "platform/mesh/Topology.h"
#include "platform/texture/inner/Atlas.h"
#include "platform/texture/inner/ColourField.h"

namespace VelmAlgorithm::Texturing {
namespace {

constexpr int kSmoothingPasses = 8;
// Bounds the search for each loose piece, at the price of a donor that may not be the very
// nearest.
constexpr size_t kMaxDonors = 2048;

/// Vertex colours for the faces that no view sees: grown inwards from the painted faces around them, then smoothed.
class ColourGrowth {
public:
    ColourGrowth(const Atlas& atlas, const Surface& surface, const FaceList& unseen)
        : points_(surface.mesh.vCoords), faces_(unseen), stars_(unseen, points_.size()), colours_(points_.size()),
          known_(points_.size(), false)
    {
        // Must come first: the growth starts from `painted_` and takes means of the colours read
        // here.
        read_painted(atlas, surface);
        // Grown from the painted vertices first, which are then left out of what was grown.
        grown_ = painted_;
        grow_on(0);
        // Growth appends, so the painted vertices are still at the front. With them gone,
        // smoothing leaves their colours fixed, and the grown colours keep meeting the painted
        // ones at the border.
        grown_.erase(grown_.begin(), grown_.begin() + static_cast<std::ptrdiff_t>(painted_.size()));
        colour_loose_pieces();
        // Works in place, so a vertex already uses the new colours of neighbours treated earlier
        // in the same pass.
        for (int pass = 0; pass < kSmoothingPasses; ++pass)
            for (const int vertex : grown_)
                colours_[vertex] = mean_around(vertex);
    }

    const Colour& operator[](int vertex) const { return colours_[vertex]; }

private:
    void read_painted(const Atlas& atlas, const Surface& surface)
    {
        for (int face = 0; face < surface.face_count(); ++face) {
            if (!is_seen(atlas.labels[atlas.charts.of_face(face)]))
                continue;
            const Eigen::Vector2f centre =
                (atlas.position(face, 0) + atlas.position(face, 1) + atlas.position(face, 2)) / 3;
            for (int k = 0; k < 3; ++k) {
                const int vertex = surface.mesh.faces[face][k];
                // The first seen face to reach a vertex decides its colour, and `painted_` holds
                // no duplicates.
                if (known_[vertex])
                    continue;
                // The last painted vertices may lie on the outline in their photograph, so read a little inside.
                colours_[vertex] = colour_at(atlas.image, (atlas.position(face, k) + centre) / 2);
                known_[vertex] = true;
                painted_.push_back(vertex);
            }
        }
    }

    // The stars are built from the unseen faces alone, so colour travels along their edges and
    // half-edges index `faces_`, not the faces of the mesh.
    template <class Visit>
    void for_each_neighbour(int vertex, const Visit& visit) const
    {
        for (const int halfedge : NeighbourHalfedges{stars_[vertex]})
            visit(origin_of(faces_, halfedge));
    }

    // Needs at least one coloured neighbour, as the sum is divided by their number.
    Colour mean_around(int vertex) const
    {
        Colour sum = Colour::Zero();
        float count = 0;
        for_each_neighbour(vertex, [&](int other) {
            if (known_[other]) {
                sum += colours_[other];
                ++count;
            }
        });
        return sum / count;
    }

    void set(int vertex, const Colour& colour)
    {
        colours_[vertex] = colour;
        known_[vertex] = true;
    }

    /// Colours the vertices around those grown from `first` on that have no colour yet, and then those around them.
    void grow_on(size_t first)
    {
        grow_over(
            grown_, first, [&](int vertex) { return NeighbourHalfedges{stars_[vertex]}; },
            [&](int halfedge) {
                const int other = origin_of(faces_, halfedge);
                // A coloured vertex is not visited again, which ends the growth and protects
                // painted colours.
                if (known_[other])
                    return kNone;
                set(other, mean_around(other));
                return other;
            });
    }

    /// A piece that touches no painted face takes the colour of a painted vertex nearby.
    void colour_loose_pieces()
    {
        // Testing one corner is enough, because growing from it colours the rest of its piece
        // before the next face is looked at.
        for (const BaseTriFace& face : faces_) {
            if (known_[face[0]])
                continue;
            // Squared, which is enough for comparing.
            const auto distance = [&](int vertex) { return (points_[vertex] - points_[face[0]]).squaredNorm(); };
            // Relies on at least one painted vertex.
            int nearest = painted_.front();
            // With 5000 painted vertices the step is 5000 / 2048 + 1 = 3, which tries 1667 of
            // them; below 2048 each one is tried.
            for (size_t i = 0; i < painted_.size(); i += painted_.size() / kMaxDonors + 1)
                if (distance(painted_[i]) < distance(nearest))
                    nearest = painted_[i];
            set(face[0], colours_[nearest]);
            // Appended so that growth can start from this entry and smoothing includes the seed.
            grown_.push_back(face[0]);
            grow_on(grown_.size() - 1);
        }
    }

    // The mesh and the list of unseen faces are referenced, so both must outlive this. `points_`
    // has to stay declared ahead of the members whose sizes are taken from it.
    const std::vector<Eigen::Vector3f>& points_;
    const FaceList& faces_;
    VertexStars stars_;
    std::vector<Colour> colours_;
    std::vector<bool> known_;
    std::vector<int> painted_;
    std::vector<int> grown_;
};

} // namespace

void paint_unseen_charts(Atlas& atlas, const Surface& surface)
{
    // Unseen charts only, so that task `i` maps to `charts[i]`, while `faces` gathers the faces of
    // them all: growth may then cross from one unseen chart to another.
    std::vector<int> charts;
    FaceList faces;
    for (int chart = 0; chart < atlas.charts.count(); ++chart) {
        if (is_seen(atlas.labels[chart]))
            continue;
        charts.push_back(chart);
        for (const int face : atlas.charts.faces(chart))
            faces.push_back(surface.mesh.faces[face]);
    }
    if (charts.empty())
        return;

    const ColourGrowth colours(atlas, surface, faces);
    for_each_task(charts.size(), [&](int i) {
        const Placement& placement = atlas.layout.placements[charts[i]];
        // The field spans just this chart's rectangle, so positions are shifted by its corner: a
        // vertex at (130, 70) in a chart placed at (128, 64) is added at (2, 6).
        ColourField field(placement.size, 1);
        for (const int face : atlas.charts.faces(charts[i]))
            for (int k = 0; k < 3; ++k)
                field.add(atlas.position(face, k) - placement.corner.cast<float>(),
                          colours[surface.mesh.faces[face][k]]);
        // Comes after the last vertex is added and before the first texel is read.
        field.spread();
        atlas.for_each_texel(
            charts[i], [&](ColorImage::Pixel& texel, const Eigen::Vector2f& at) { texel = to_pixel(field.at(at)); });
    });
}

} // namespace VelmAlgorithm::Texturing
