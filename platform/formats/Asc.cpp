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

} // namespace VelmAlgorithm
