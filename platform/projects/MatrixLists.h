#pragma once

#include <Eigen/Core>

#include <QVariantList>

namespace VelmProjects {

/// The entries of a matrix or vector as a list of the given kind, column by column.
template <class List = QVariantList, class Derived>
List byColumn(const Eigen::MatrixBase<Derived>& matrix)
{
    List list;
    for (Eigen::Index col = 0; col < matrix.cols(); ++col)
        for (Eigen::Index row = 0; row < matrix.rows(); ++row)
            list << matrix(row, col);
    return list;
}

template <class List = QVariantList, class Derived>
List byRow(const Eigen::MatrixBase<Derived>& matrix)
{
    return byColumn<List>(matrix.transpose());
}

} // namespace VelmProjects
