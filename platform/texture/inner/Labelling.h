#pragma once

#include "platform/texture/inner/View.h"

namespace VelmAlgorithm::Texturing {

/// A face's label is the position of its view in the list of views. A face that no view sees has a negative one, which
/// tells along which axis, and to which side, it mostly looks.
inline bool is_seen(int label)
{
    return label >= 0;
}
inline int axis_of(int unseenLabel)
{
    return (-1 - unseenLabel) / 2;
}

/// The faces that hang together by edges and have one label, numbered in the order of their first faces.
class Patches {
public:
    struct Faces {
        const int* first;
        const int* last;
        const int* begin() const { return first; }
        const int* end() const { return last; }
        int size() const { return static_cast<int>(last - first); }
    };

    Patches(const Surface& surface, const std::vector<int>& labels);

    int count() const { return static_cast<int>(starts_.size()) - 1; }
    int of_face(int face) const { return patchOfFace_[face]; }
    Faces faces(int patch) const { return {faces_.data() + starts_[patch], faces_.data() + starts_[patch + 1]}; }

private:
    std::vector<int> patchOfFace_;
    std::vector<int> faces_;
    std::vector<int> starts_;
};

/// Gives each face its best view, then trades some of that quality for fewer and shorter seams.
std::vector<int> label_faces(const Surface& surface, const std::vector<View>& views);

} // namespace VelmAlgorithm::Texturing
