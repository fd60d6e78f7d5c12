/*
 * Writes a Cloud as lines of text through write_file(), which runs the filling lambda only if the
 * check handed to it succeeded, so a refused cloud leaves the path untouched.
 */
#include "platform/formats/Asc.h"

#include "platform/formats/FormatSupport.h"

namespace VelmAlgorithm {

int write_asc(const std::string& path, const Cloud& cloud)
{
    return write_file(path, check_points(cloud.vCoords), [&](OutputFile& file) {
        using Exact = OutputFile::Exact;
        const bool withNormals = cloud.has_normals();
        for (std::size_t i = 0; i < cloud.vCoords.size(); ++i) {
            const Eigen::Vector3f& p = cloud.vCoords[i];
            file.text(Exact{p.x()}, ' ', Exact{p.y()}, ' ', Exact{p.z()});
            if (withNormals)
                file.text(' ', cloud.vNrvs[i].x(), ' ', cloud.vNrvs[i].y(), ' ', cloud.vNrvs[i].z());
            file.text('\n');
        }
    });
}

int write_fixed_asc(const std::string& path, const Cloud& cloud, bool withNormals, int decimals)
{
    // No check is made here: kSuccess lets NaN and infinite coordinates through to the file as
    // well.
    return write_file(path, kSuccess, [&](OutputFile& file) {
        const auto put = [&](const Eigen::Vector3f& v, char end) {
            using Fixed = OutputFile::Fixed;
            file.text(Fixed{v.x(), decimals}, ' ', Fixed{v.y(), decimals}, ' ', Fixed{v.z(), decimals}, end);
        };
        // With 5 points and 3 normals this gives 3 lines, or all 5 when normals are not asked for.
        const std::size_t count =
            withNormals ? std::min(cloud.vCoords.size(), cloud.vNrvs.size()) : cloud.vCoords.size();
        for (std::size_t i = 0; i < count; ++i) {
            put(cloud.vCoords[i], withNormals ? ' ' : '\n');
            if (withNormals)
                put(cloud.vNrvs[i], '\n');
        }
    });
}

} // namespace VelmAlgorithm
