/*
 * Fills a grid of colour cells from scattered samples and closes the gaps from ever coarser grids.
 * add() averages samples into cells, spread() recurses through grids of half the size, and at()
 * can then interpolate without meeting a hole.
 */
#include "platform/texture/inner/ColourField.h"

#include <cmath>

namespace VelmAlgorithm::Texturing {

// Divides rounding up, so a partial cell at the edge counts: 10 pixels in cells of 4 make 3
// columns.
ColourField::ColourField(const Eigen::Vector2i& size, int cellSize)
    : cellsPerUnit_(1 / static_cast<float>(cellSize)), columns_((size.x() + cellSize - 1) / cellSize),
      rows_((size.y() + cellSize - 1) / cellSize), cells_(static_cast<size_t>(columns_) * rows_)
{
}

void ColourField::add(const Eigen::Vector2f& at, const Colour& colour, float weight)
{
    const Eigen::Vector2i nearest = to_cells(at).array().round().cast<int>();
    Cell& cell = cells_[std::clamp(nearest.x(), 0, columns_ - 1) * rows_ + std::clamp(nearest.y(), 0, rows_ - 1)];
    cell.weight += weight;
    // A running weighted mean. The first weight given to a cell must not be zero, as it is divided
    // by.
    cell.colour += (colour - cell.colour) * (weight / cell.weight);
}

void ColourField::spread()
{
    if (cells_.size() == 1)
        return;
    const auto forEachCell = [&](const auto& visit) {
        for (int column = 0; column < columns_; ++column)
            for (int row = 0; row < rows_; ++row)
                visit(cells_[column * rows_ + row], Eigen::Vector2i(column, row).cast<float>().eval());
    };
    // Halving, as in 5, 3, 2, 1 columns, ends the recursion at a single cell.
    ColourField coarser({columns_, rows_}, 2);
    forEachCell([&](const Cell& cell, const Eigen::Vector2f& at) {
        if (cell.weight > 0)
            coarser.add(at, cell.colour, cell.weight);
    });
    coarser.spread();
    forEachCell([&](Cell& cell, const Eigen::Vector2f& at) {
        // Only empty cells are filled, so measured colours survive. Their weight stays 0.
        if (cell.weight == 0)
            cell.colour = coarser.at(at);
    });
}

} // namespace VelmAlgorithm::Texturing
