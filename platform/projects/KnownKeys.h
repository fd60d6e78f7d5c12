#pragma once

// Keys that people write by hand, and what to tell them of one that is misspelt.

#include <QString>
#include <QStringList>

namespace VelmProjects {

/// The one of `known` that `key` becomes with the fewest letters changed, added or dropped, ignoring case; the first of
/// those that tie. Empty when `known` is.
QString nearestKey(const QString& key, const QStringList& known);

/// What to say after a `key` that is not one of `known`: that it is unknown, and the nearest one.
QString unknownKeyReason(const QString& key, const QStringList& known);

} // namespace VelmProjects
