#pragma once

#include "platform/data/PointIndex.h"

namespace VelmAlgorithm {

/// The unit normal, to either side, of the least-squares plane through some of the points.
Eigen::Vector3f fitted_normal(const std::vector<Eigen::Vector3f>& points, const PointIndex::Neighbours& chosen);

/// Unit normals for finite points of which nobody knows where they were seen from. The side is handed on from neighbour
/// to neighbour, the most parallel first (Hoppe, DeRose, Duchamp, McDonald and Stuetzle 1992), and each connected part
/// then faces away from its centre.
std::vector<Eigen::Vector3f> outward_normals(std::vector<Eigen::Vector3f> points);

/// Normals of the indexed points, each connected part of them turned to one side, as outward_normals() hands it on.
/// `normals` may come in with directions of their own, which are then kept up to their side; zero ones are fitted. The
/// side passes only between neighbours whose normals are at least `aligned` in absolute cosine, so that a sharp edge,
/// whose faces may both face one way with normals more than a right angle apart, parts them. Where `opposite` is
/// positive, the side passes between two normals that came in pointing apart only when they are nearly opposite,
/// beyond `opposite` in cosine: less opposite ones are the faces of an edge, each kept as it came. Where `byShape`,
/// they are not where their points show one of them turned round: where one point lies clearly above the other's
/// tangent plane and the other clearly below the first's, as on no ridge or groove, and the two lie within a few of
/// the points' typical distances of each other, near enough for their tangent planes to show the shape between them.
struct SidedNormals {
    std::vector<Eigen::Vector3f> normals;
    std::vector<std::uint32_t> parts; ///< Of each point, numbered from 0.
    std::uint32_t partCount = 0;
};
SidedNormals sided_normals(const PointIndex& index, std::vector<Eigen::Vector3f> normals, float aligned,
                           float opposite = 0, bool byShape = false);

} // namespace VelmAlgorithm
