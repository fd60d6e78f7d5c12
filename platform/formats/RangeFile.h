#pragma once

#include <string>

namespace VelmAlgorithm {

class RangeData;
class RigidMatrix;

/// Range files (".rge"): one scan with everything a RangeData holds but its named attributes and properties. The layout
/// is in docs/formats.md; the rules and result codes common to all formats are in MeshFile.h. An update needs a sound
/// file to be there, and replaces it as a whole like any other write.
class CRangeDataIO {
public:
    /// Reads the whole scan in either `mode`: 0 (quick) and 1 differ only in what the caller recomputes afterwards.
    static int read_rge(const std::string& path, RangeData& range, int mode = 0);

    /// Writes the scan, which may be empty. One that is not is_legal() is refused.
    static int write_rge(const std::string& path, const RangeData& range);

    /// Changes the stored `RT` and nothing else.
    static int update_rge_transform(const std::string& path, const RigidMatrix& transform);
    static int update_rge_transform(const std::wstring& path, const RigidMatrix& transform);

    /// Changes the stored reference points to those of `range`, and nothing else.
    static int update_rge_refpoints(const std::string& path, const RangeData& range);

    /// Changes everything stored to `range`. The file keeps no thinned-out copies of the scan, so the range of
    /// sampling steps has no effect.
    static int update_all_by_sample(const std::string& path, const RangeData& range, int firstStep, int lastStep);
};

} // namespace VelmAlgorithm
