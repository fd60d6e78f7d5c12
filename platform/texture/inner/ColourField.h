#pragma once

#include "platform/texture/inner/Photographs.h"

namespace VelmAlgorithm::Texturing {

/// Colours known at scattered places of a rectangle, continued smoothly over all of it (the pull-push of Gortler and
/// others, "The Lumigraph", 1996). Values that fall into one cell are averaged; without any the field is zero.
class ColourField {
public:
    ColourField(const Eigen::Vector2i& size, int cellSize);

    void add(const Eigen::Vector2f& at, const Colour& colour, float weight = 1);

    /// Call once, after the last add() and before the first at().
    void spread();

    Colour at(const Eigen::Vector2f& position) const
    {
        return bilinear(to_cells(position), rows_, columns_,
                        [&](int row, int column) -> const Colour& { return cells_[column * rows_ + row].colour; });
    }

private:
    struct Cell {
        Colour colour = Colour::Zero();
        float weight = 0;
    };

    Eigen::Vector2f to_cells(const Eigen::Vector2f& position) const
    {
        return (position.array() + 0.5F) * cellsPerUnit_ - 0.5F;
    }

    float cellsPerUnit_;
    int columns_;
    int rows_;
    std::vector<Cell> cells_;
};

} // namespace VelmAlgorithm::Texturing
