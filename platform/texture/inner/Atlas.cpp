/*
 * Builds the texture image of a mesh and paints the charts that have a photograph. The constructor
 * projects each chart into its own plane, collects the bounds, packs them, and only then converts
 * the nodes to atlas positions, because the packing decides place and scale. Painting walks the
 * other way, from a texel back to its photograph. move_into() comes last and uses the atlas up.
 */
#include "platform/texture/inner/Atlas.h"

#include "platform/texture/inner/Photographs.h"

#include <cmath>
#include <stdexcept>

namespace VelmAlgorithm::Texturing {
namespace {

using Eigen::Vector2f;

// A chart without a photograph holds only what its vertices do.
constexpr float kUnseenTexelsPerEdge = 2;
constexpr float kMaxUnseenSide = 512;

/// Takes a point of a chart without a view to its place in that chart.
class AxisProjection {
public:
    // The texel size is half the mean edge, or more where the chart would exceed 512 pixels. A
    // mean edge of 4 and an extent of 100 give texels of 2 and 50 pixels; an extent of 2048 gives
    // texels of 4 and 512 pixels. flat() may be called here because it needs only `axis_`, which
    // is already set.
    AxisProjection(const Surface& surface, const Patches::Faces& faces, int axis) : axis_(axis)
    {
        Eigen::AlignedBox2f bounds;
        float perimeters = 0;
        for (const int face : faces)
            for (int k = 0; k < 3; ++k) {
                bounds.extend(flat(surface.corner(face, k)));
                perimeters += (surface.corner(face, k) - surface.corner(face, (k + 1) % 3)).norm();
            }
        const float edge = perimeters / static_cast<float>(3 * faces.size());
        const float texel = std::max(edge / kUnseenTexelsPerEdge, bounds.sizes().maxCoeff() / kMaxUnseenSide);
        origin_ = bounds.min();
        // Where all corners coincide the texel size is 0; a scale of 0 then puts the nodes at the
        // origin instead of dividing by zero.
        scale_ = std::isnormal(texel) ? 1 / texel : 0;
    }

    Vector2f operator()(const Eigen::Vector3f& point) const { return (flat(point) - origin_) * scale_; }

private:
    // Drops the coordinate along the axis: axis 2 keeps x and y, axis 0 keeps y and z.
    Vector2f flat(const Eigen::Vector3f& point) const { return {point[(axis_ + 1) % 3], point[(axis_ + 2) % 3]}; }

    int axis_;
    Vector2f origin_;
    float scale_;
};

/// Appends the nodes of one chart, at their source positions, and returns their bounds.
template <class Project>
Eigen::AlignedBox2f add_nodes(Atlas& atlas, const BaseTriMesh& mesh, const Patches::Faces& faces,
                              const Project& project, std::vector<int>& latestNodeOfVertex)
{
    const int first = static_cast<int>(atlas.nodes.size());
    Eigen::AlignedBox2f bounds;
    for (const int face : faces)
        for (int k = 0; k < 3; ++k) {
            const int vertex = mesh.faces[face][k];
            int& node = latestNodeOfVertex[vertex];
            // A number below `first` is -1 or comes from an earlier chart, so the vertex needs a
            // new node here. With `first` = 10, a vertex last seen as node 7 gets a new one, and
            // later faces of this chart reuse it. This spares resetting the table between charts,
            // but each chart's nodes must be added in one go.
            if (node < first) {
                node = static_cast<int>(atlas.nodes.size());
                atlas.nodes.push_back(project(mesh.vCoords[vertex]));
                bounds.extend(atlas.nodes.back());
            }
            atlas.faceNodes[face][k] = node;
        }
    return bounds;
}

/// The mean over the square of `side` pixels around a position.
Colour mean_colour(const ColorImage& image, const Vector2f& centre, float side)
{
    // Rounded up, so that samples lie at most one pixel apart: a side of 2.5 takes 3 by 3 samples
    // at offsets of about -0.83, 0 and 0.83.
    const int steps = static_cast<int>(std::ceil(side));
    const auto offset = [&](int i) {
        return side * ((static_cast<float>(i) + 0.5F) / static_cast<float>(steps) - 0.5F);
    };
    Colour sum = Colour::Zero();
    for (int i = 0; i < steps; ++i)
        for (int j = 0; j < steps; ++j)
            sum += colour_at(image, centre + Vector2f(offset(i), offset(j)));
    return sum / static_cast<float>(steps * steps);
}

void paint_chart(Atlas& atlas, int chart, const ColorImage& photograph, const Colour& gain)
{
    const Placement& placement = atlas.layout.placements[chart];
    // Photograph pixels for one texel: a chart packed at scale 0.5 has a side of 2, and its texels
    // average that square, since single samples would skip detail. At full scale one sample is
    // enough.
    const float side = 1 / placement.scale;
    atlas.for_each_texel(chart, [&](ColorImage::Pixel& texel, const Vector2f& at) {
        const Vector2f source = placement.origin + at * side;
        texel = to_pixel(gain * (side > 1 ? mean_colour(photograph, source, side) : colour_at(photograph, source)));
    });
}

} // namespace

Atlas::Atlas(const Surface& surface, const std::vector<View>& views, const std::vector<int>& faceLabels, int maxSide)
    : charts(surface, faceLabels), faceNodes(faceLabels.size())
{
    std::vector<Eigen::AlignedBox2f> bounds;
    // Holds one entry more than there are charts, so chart c owns the nodes from entry c up to,
    // but not including, entry c + 1.
    std::vector<size_t> firstNodes{0};
    std::vector<int> latestNodeOfVertex(surface.mesh.vCoords.size(), -1);
    for (int chart = 0; chart < charts.count(); ++chart) {
        const Patches::Faces faces = charts.faces(chart);
        // The first face speaks for the whole chart. Its label is either a position in `views` or
        // stands for the axis to project along.
        const int label = faceLabels[*faces.begin()];
        const auto add = [&](const auto& project) {
            return add_nodes(*this, surface.mesh, faces, project, latestNodeOfVertex);
        };
        bounds.push_back(is_seen(label) ? add([&](const Eigen::Vector3f& point) { return views[label].pixel(point); })
                                        : add(AxisProjection(surface, faces, axis_of(label))));
        labels.push_back(label);
        firstNodes.push_back(nodes.size());
    }

    std::optional<Layout> packed = pack_charts_to_fit(bounds, maxSide);
    if (!packed)
        throw std::length_error("too many charts for one texture");
    layout = std::move(*packed);
    image = layout.blank();
    // Has to wait for the packing. Until here the nodes hold positions in the photograph or the
    // flattened chart.
    for (int chart = 0; chart < charts.count(); ++chart)
        for (size_t node = firstNodes[chart]; node < firstNodes[chart + 1]; ++node)
            nodes[node] = layout.placements[chart].to_atlas(nodes[node]);
}

void Atlas::move_into(BaseTriMesh& mesh) &&
{
    // Works on the atlas's own nodes; the mesh is touched only by the swaps below, which do not
    // throw. Afterwards the atlas holds the mesh's old data.
    for (Vector2f& node : nodes)
        node = to_uv(node, layout.size);
    mesh.uvCoords.swap(nodes);
    mesh.fTexIds.swap(faceNodes);
    mesh.textureImage.pixels.swap(image.pixels);
    mesh.textureEnabled = true;
}

bool paint_seen_charts(Atlas& atlas, const std::vector<View>& views, const TextureFusionImageDataAcquire& photographs)
{
    // Grouping by view lets one fetch serve all charts of a photograph. Chart labels 2, unseen, 0,
    // 2 give `used` = 2, 0 and the charts 0 and 3 for view 2. Views without a chart are not
    // requested.
    std::vector<std::vector<int>> chartsOfView(views.size());
    std::vector<int> used;
    for (int chart = 0; chart < atlas.charts.count(); ++chart) {
        const int view = atlas.labels[chart];
        if (!is_seen(view))
            continue;
        if (chartsOfView[view].empty())
            used.push_back(view);
        chartsOfView[view].push_back(chart);
    }
    const auto failed = with_photographs(photographs, views, used, [&](int view, const ColorImage& photograph) {
        const std::vector<int>& charts = chartsOfView[view];
        for_each_task(charts.size(), [&](int i) { paint_chart(atlas, charts[i], photograph, views[view].gain); });
    });
    // A single failed photograph fails the whole call, because its charts would remain unpainted.
    return failed.empty();
}

} // namespace VelmAlgorithm::Texturing
