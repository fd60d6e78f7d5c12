#include "platform/mesh/inner/RimNotches.h"

#include "platform/data/Triangle.h"

#include <algorithm>
#include <set>
#include <utility>

namespace VelmAlgorithm {

namespace {

using Eigen::Vector3d;

/// The cosine of the largest angle between an ear and the surface at its corners.
constexpr double kMinAgreement = 0.7;

/// Only so many corners to each side are tested for lying in an ear, which keeps the work linear.
constexpr int kLookAround = 300;

class EarCutter {
public:
    explicit EarCutter(const HoleRim& rim) : open_(static_cast<int>(rim.corners.size()))
    {
        for (int i = 0; i < open_; ++i) {
            const int before = (i + open_ - 1) % open_;
            corners_.push_back({rim.corners[i], (rim.outerNormals[before] + rim.outerNormals[i]).normalized(),
                                rim.outerNormals[i], before, (i + 1) % open_});
        }
        for (int i = 0; i < open_; ++i)
            offer(i);
    }

    ClosedNotches run()
    {
        ClosedNotches result;
        while (open_ > 2 && !ears_.empty()) {
            const int apex = ears_.extract(ears_.begin()).value().second;
            if (fits(apex))
                result.faces.push_back(cut(apex));
        }
        for (int i = 0; i < static_cast<int>(corners_.size()); ++i) {
            if (corners_[i].after == kNone)
                continue;
            result.taken.push_back(i);
            result.rest.corners.push_back(corners_[i].point);
            result.rest.outerNormals.push_back(corners_[i].outerNormal);
        }
        return result;
    }

private:
    struct Corner {
        Vector3d point;
        Vector3d normal;      ///< Of the surface that was there at first.
        Vector3d outerNormal; ///< Beyond the edge to the next open corner.
        int before;
        int after;         ///< kNone once the corner is cut off.
        double chord = -1; ///< Its key among the ears.
    };

    void offer(int apex)
    {
        Corner& corner = corners_[apex];
        ears_.erase({corner.chord, apex});
        corner.chord = (corners_[corner.after].point - corners_[corner.before].point).norm();
        ears_.emplace(corner.chord, apex);
    }

    bool fits(int apex) const
    {
        const Corner& b = corners_[apex];
        const Corner& a = corners_[b.before];
        const Corner& c = corners_[b.after];
        // A rim that touches itself has two corners in one place, and only a face without area passes between them.
        if (a.point == b.point || b.point == c.point || c.point == a.point)
            return true;
        const Vector3d normal = area_normal(a.point, b.point, c.point).normalized();
        return normal.dot(a.normal + b.normal + c.normal) > 3 * kMinAgreement && is_empty(a, b, c, normal);
    }

    bool is_empty(const Corner& a, const Corner& b, const Corner& c, const Vector3d& normal) const
    {
        const double reach = std::max((a.point - b.point).squaredNorm(), (c.point - b.point).squaredNorm());
        const auto intrudes = [&](const Vector3d& point) {
            const auto is_left_of = [&](const Corner& from, const Corner& to) {
                return area_normal(from.point, to.point, point).dot(normal) >= 0;
            };
            return (point - b.point).squaredNorm() <= reach && point != a.point && point != c.point &&
                   is_left_of(a, b) && is_left_of(b, c) && is_left_of(c, a);
        };
        int back = a.before;
        int forth = c.after;
        for (int left = std::min(open_ - 3, 2 * kLookAround); left > 0; left -= 2) {
            if (intrudes(corners_[back].point) || intrudes(corners_[forth].point))
                return false;
            back = corners_[back].before;
            forth = corners_[forth].after;
        }
        return true;
    }

    BaseTriFace cut(int apex)
    {
        const int before = corners_[apex].before;
        const int after = std::exchange(corners_[apex].after, kNone);
        corners_[before].after = after;
        corners_[after].before = before;
        corners_[before].outerNormal =
            area_normal(corners_[before].point, corners_[apex].point, corners_[after].point).normalized();
        --open_;
        offer(before);
        offer(after);
        return {before, apex, after};
    }

    std::vector<Corner> corners_;
    std::set<std::pair<double, int>> ears_;
    int open_;
};

} // namespace

ClosedNotches close_notches(const HoleRim& rim)
{
    return EarCutter(rim).run();
}

} // namespace VelmAlgorithm
