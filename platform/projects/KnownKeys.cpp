/*
 * Picks the known key with the smallest edit distance to a given one and words it as a hint. Both
 * are lowercased before the comparison, so a difference in case costs nothing.
 */
#include "platform/projects/KnownKeys.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace VelmProjects {
namespace {

int editDistance(const QString& from, const QString& to)
{
    // One row of the table of distances between the beginnings of the two.
    std::vector<int> row(static_cast<size_t>(to.size()) + 1);
    // Reaching the first j letters from an empty beginning takes j insertions.
    std::iota(row.begin(), row.end(), 0);
    for (int i = 1; i <= from.size(); ++i) {
        int diagonal = std::exchange(row[0], i);
        for (int j = 1; j <= to.size(); ++j) {
            const int substituted = diagonal + (from[i - 1] == to[j - 1] ? 0 : 1);
            // The old entry is saved before it is overwritten, because the next column needs it as
            // its diagonal from the row above.
            diagonal = row[static_cast<size_t>(j)];
            row[static_cast<size_t>(j)] =
                std::min({substituted, row[static_cast<size_t>(j)] + 1, row[static_cast<size_t>(j) - 1] + 1});
        }
    }
    return row.back();
}

} // namespace

QString nearestKey(const QString& key, const QStringList& known)
{
    QString nearest;
    int fewest = std::numeric_limits<int>::max();
    for (const QString& candidate : known) {
        // Strictly less, so a later candidate that ties doesn't replace an earlier one.
        if (const int distance = editDistance(key.toLower(), candidate.toLower()); distance < fewest) {
            fewest = distance;
            nearest = candidate;
        }
    }
    return nearest;
}

QString unknownKeyReason(const QString& key, const QStringList& known)
{
    return QString("is no known key; the nearest is \"%1\"").arg(nearestKey(key, known));
}

} // namespace VelmProjects
