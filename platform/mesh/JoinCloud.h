#pragma once

#include <vector>

namespace VelmAlgorithm {

class Cloud;
class RigidMatrix;

/// Replaces `joined` by the points of all clouds, each placed by the matrix of the same index. Normals and colours come
/// along when every cloud with points has them; null entries are skipped. Returns 0, also for empty lists; 2 when there
/// are fewer matrices than clouds; 7 when memory runs out.
int join_cloud(const std::vector<const Cloud*>& clouds, const std::vector<RigidMatrix>& matrices, Cloud& joined);
int join_cloud(const std::vector<Cloud>& clouds, const std::vector<RigidMatrix>& matrices, Cloud& joined);

} // namespace VelmAlgorithm
