/*
 * Reads solution.json into a Solution and writes one back. Reading goes through Entry, a checked
 * view of one JSON object that knows its place, so that an error can name the very key.
 * parseManifest yields the outermost Entry, and readSolution takes the shared settings from it
 * before the projects, whose checks depend on them. Writing goes through the toJson functions and
 * leaves out optional values that are unset, since the reader takes their absence as the default.
 */
#include "platform/projects/Solution.h"

#include "platform/projects/KnownKeys.h"
#include "platform/projects/MatrixLists.h"

#include <Eigen/LU>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace VelmProjects {
namespace {

constexpr char kManifest[] = "solution.json";
/// In bytes: room for a hundred thousand frames. A larger file is no manifest, and would not be read at once.
constexpr qint64 kMaxManifestSize = qint64{64} << 20;

/// How far a matrix may be from a rotation: enough for numbers printed with four decimals.
constexpr double kRigidTolerance = 1e-3;

/// Millimetres. The plug-in holds moved points in single precision, where products of up to four lengths stay finite
/// only this near the origin.
constexpr double kFarthestTranslation = 1e8;

using RowMajor4 = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;

// The keys of each object of the manifest. A misspelt one would otherwise be passed over without a word.
const QStringList kManifestKeys{"kind", "pointDistance", "detailPointDistance", "camera", "projects"};
const QStringList kCameraKeys{"fx", "fy", "cx", "cy", "fromScanner"};
const QStringList kProjectKeys{"name", "placement", "mesh", "detailMesh", "markers", "wash", "frames"};
const QStringList kFrameKeys{"points", "pose", "image", "detail"};

/// One JSON object of the manifest, which knows where it stands so that it can say what is wrong with it, and which
/// keys it may have.
class Entry {
public:
    // A value that is missing or of another type becomes an empty object and then fails the first
    // test. Unlisted keys fail here, before a getter is called.
    Entry(const QJsonValue& value, const QDir& folder, QString place, QStringList keys)
        : object_(value.toObject()), folder_(folder), place_(std::move(place)), keys_(std::move(keys))
    {
        if (!value.isObject())
            fail({}, "must be an object");
        for (const QString& key : object_.keys()) {
            if (!keys_.contains(key))
                fail(key, unknownKeyReason(key, keys_));
        }
    }

    // An empty key stands for the entry itself. For the name of the second project the message
    // starts with projects[1].name, and for the outermost entry it is the reason alone.
    [[noreturn]] void fail(const QString& key, const QString& reason) const
    {
        const QString place = placeOf(key);
        throw SolutionError(folder_.filePath(kManifest), place.isEmpty() ? reason : place + ' ' + reason);
    }

    // An explicit null counts as absent.
    bool has(const QString& key) const { return !at(key).isUndefined() && !at(key).isNull(); }

    QString text(const QString& key) const
    {
        // toString gives an empty text for a missing key or another type, so one test covers these
        // and a text that is empty.
        if (at(key).toString().isEmpty())
            fail(key, "must be a text");
        return at(key).toString();
    }

    bool flag(const QString& key) const
    {
        if (has(key) && !at(key).isBool())
            fail(key, "must be true or false");
        return at(key).toBool();
    }

    /// Within the range of a float, which is what the plug-in computes in.
    double number(const QString& key) const
    {
        // Anything but a number becomes NAN, and the negated comparison is true for NAN as well as
        // for values too large.
        const double value = at(key).toDouble(NAN);
        if (!(std::abs(value) <= std::numeric_limits<float>::max()))
            fail(key, "must be a number");
        return value;
    }

    double positive(const QString& key) const
    {
        // Compared as a float, because a tiny value such as 1e-60 is above 0 as a double but
        // rounds to 0 in single precision.
        if (!(static_cast<float>(number(key)) > 0))
            fail(key, "must be above 0");
        return number(key);
    }

    RigidMatrix matrix(const QString& key) const
    {
        if (!has(key))
            return {};
        const QJsonArray numbers = at(key).toArray();
        // Row by row in memory, like the list in the manifest, so entry i goes straight to
        // data()[i]. A list that is too short yields NAN at its end; one too long is caught by its
        // size.
        RowMajor4 m;
        for (int i = 0; i < m.size(); ++i)
            m.data()[i] = numbers.at(i).toDouble(NAN);
        if (numbers.size() != m.size() || !m.allFinite())
            fail(key, "must be 16 numbers");

        RigidMatrix motion(m.topLeftCorner<3, 3>(), m.topRightCorner<3, 1>());
        // The product alone would also accept a mirroring, whose determinant is -1. The last row
        // must be 0 0 0 1.
        if (!(motion.rotation.transpose() * motion.rotation).isIdentity(kRigidTolerance) ||
            motion.rotation.determinant() < 0 || !(m.row(3) - Eigen::RowVector4d::UnitW()).isZero(kRigidTolerance))
            fail(key, "must be a rotation and a translation, row by row");
        if (!(motion.translation.cwiseAbs().maxCoeff() <= kFarthestTranslation))
            fail(key, QString("must move by at most %1 mm along each axis").arg(kFarthestTranslation));
        return motion;
    }

    QString file(const QString& key) const
    {
        // A relative path counts from the solution's folder, an absolute one stands as it is.
        QString path = QDir::cleanPath(folder_.absoluteFilePath(text(key)));
        if (!QFileInfo(path).isFile())
            throw SolutionError(path, "there is no such file");
        return path;
    }

    QString optionalFile(const QString& key) const { return has(key) ? file(key) : QString(); }

    // An absent key ends in the constructor's failure, so callers ask has first when the object is
    // optional.
    Entry child(const QString& key, const QStringList& keys) const { return {at(key), folder_, placeOf(key), keys}; }

    std::vector<Entry> children(const QString& key, const QStringList& keys) const
    {
        if (has(key) && !at(key).isArray())
            fail(key, "must be a list");
        std::vector<Entry> entries;
        for (const auto& value : at(key).toArray())
            entries.emplace_back(value, folder_, placeOf(key) + '[' + QString::number(entries.size()) + ']', keys);
        return entries;
    }

private:
    // A key missing from the list is a mistake in the reading code, not in the manifest, hence
    // another kind of exception. It keeps the key lists in step with what is read.
    QJsonValue at(const QString& key) const
    {
        if (!keys_.contains(key))
            throw std::logic_error(
                ("the manifest reader asks for \"" + key + "\", which it does not list").toStdString());
        return object_[key];
    }

    QString placeOf(const QString& key) const
    {
        return place_.isEmpty() || key.isEmpty() ? place_ + key : place_ + '.' + key;
    }

    QJsonObject object_;
    QDir folder_;
    QString place_;
    QStringList keys_;
};

Entry parseManifest(const QDir& folder)
{
    if (const QFileInfo place(folder.path()); !place.isDir())
        throw SolutionError(folder.path(), place.exists() ? "is not a folder" : "there is no such folder");
    QFile file(folder.filePath(kManifest));
    if (!QFileInfo(file).exists())
        throw SolutionError(file.fileName(), "there is no such file");
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        throw SolutionError(file.fileName(), "cannot be read");
    // Tested before readAll, so a huge file is not loaded.
    if (file.size() > kMaxManifestSize)
        throw SolutionError(file.fileName(), QString("is larger than %1 MiB").arg(kMaxManifestSize >> 20));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (document.isNull())
        throw SolutionError(file.fileName(), QString("%1 at byte %2").arg(error.errorString()).arg(error.offset));
    // A list at the top becomes a null value, which Entry refuses as not being an object.
    return {document.isObject() ? document.object() : QJsonValue(), folder, {}, kManifestKeys};
}

// An empty name passes here; readProject gets its name from text, which has refused that already.
bool isPathComponent(const QString& name)
{
    const auto forbidden = [](QChar c) { return c == '/' || c == '\\' || c.category() == QChar::Other_Control; };
    return name != "." && name != ".." && std::none_of(name.begin(), name.end(), forbidden);
}

TextureCamera readCamera(const Entry& entry)
{
    return {{entry.number("cx"), entry.number("cy"), entry.positive("fx"), entry.positive("fy")},
            entry.matrix("fromScanner")};
}

// Expects the camera and detailPointDistance of solution to be set already, as the last two tests
// use them.
Project readProject(const Entry& entry, const Solution& solution)
{
    Project project;
    project.name = entry.text("name");
    if (!isPathComponent(project.name))
        entry.fail("name", "must be one path component");
    project.placement = entry.matrix("placement");
    project.mesh = entry.optionalFile("mesh");
    project.detailMesh = entry.optionalFile("detailMesh");
    project.markers = entry.optionalFile("markers");
    project.wash = entry.flag("wash");
    for (const Entry& frame : entry.children("frames", kFrameKeys))
        project.frames.push_back(
            {frame.file("points"), frame.matrix("pose"), frame.optionalFile("image"), frame.flag("detail")});

    if (project.textured() && !solution.camera)
        entry.fail({}, "has images, which need a \"camera\"");
    if (!project.detailMesh.isEmpty() && solution.detailPointDistance <= 0)
        entry.fail("detailMesh", "needs a \"detailPointDistance\"");
    return project;
}

// Sixteen numbers in the order that Entry::matrix reads, with the translation at places 3, 7 and
// 11, counted from 0.
QJsonArray toJson(const RigidMatrix& motion)
{
    return byRow<QJsonArray>(motion.matrix());
}

QJsonObject toJson(const Project& project, const QDir& folder)
{
    // Relative paths let the folder move together with its files, and Entry::file resolves them
    // against the folder again.
    const auto addFile = [&](QJsonObject& object, const char* key, const QString& path) {
        if (!path.isEmpty())
            object[key] = folder.relativeFilePath(path);
    };
    QJsonArray frames;
    for (const ScanFrame& frame : project.frames) {
        QJsonObject entry{{"pose", toJson(frame.pose)}};
        addFile(entry, "points", frame.points);
        addFile(entry, "image", frame.image);
        if (frame.detail)
            entry["detail"] = true;
        frames << entry;
    }
    QJsonObject object{{"name", project.name}, {"placement", toJson(project.placement)}, {"frames", frames}};
    addFile(object, "mesh", project.mesh);
    addFile(object, "detailMesh", project.detailMesh);
    addFile(object, "markers", project.markers);
    if (project.wash)
        object["wash"] = true;
    return object;
}

} // namespace

// The place of each name is the number of its ScanKind, in both directions, so the list and the
// enumeration must change together.
QStringList scanKindNames()
{
    return {"range", "cloud", "infrared", "laser"};
}

std::optional<ScanKind> scanKindNamed(const QString& name)
{
    const int index = scanKindNames().indexOf(name);
    return index < 0 ? std::nullopt : std::optional(static_cast<ScanKind>(index));
}

QUuid Project::uuid() const
{
    // Derived from the name alone, so a project keeps its id from run to run and a renamed one
    // gets another. Equal names would share an id, which readSolution rules out within one
    // solution.
    return QUuid::createUuidV5(QUuid(), "project.velm.example/" + name);
}

bool Project::textured() const
{
    return std::any_of(frames.begin(), frames.end(), [](const ScanFrame& frame) { return !frame.image.isEmpty(); });
}

bool Solution::textured() const
{
    return std::any_of(projects.begin(), projects.end(), std::mem_fn(&Project::textured));
}

Solution readSolution(const QString& folder)
{
    Solution solution;
    solution.folder = QDir(folder).absolutePath();
    const Entry manifest = parseManifest(solution.folder);

    const std::optional<ScanKind> kind = scanKindNamed(manifest.text("kind"));
    if (!kind)
        manifest.fail("kind", "must be one of " + scanKindNames().join(", "));
    solution.kind = *kind;
    solution.pointDistance = manifest.positive("pointDistance");
    if (manifest.has("detailPointDistance"))
        solution.detailPointDistance = manifest.positive("detailPointDistance");
    if (manifest.has("camera"))
        solution.camera = readCamera(manifest.child("camera", kCameraKeys));

    QSet<QString> names;
    for (const Entry& entry : manifest.children("projects", kProjectKeys)) {
        // Added before the test for a repeated name; on a repeat the exception discards the whole
        // solution.
        const Project& project = solution.projects.emplace_back(readProject(entry, solution));
        if (names.contains(project.name))
            entry.fail("name", "is that of an earlier project");
        names << project.name;
    }
    if (solution.projects.empty())
        manifest.fail("projects", "must list a project");
    return solution;
}

void writeSolution(const Solution& solution)
{
    const QDir folder(solution.folder);
    QJsonArray projects;
    for (const Project& project : solution.projects)
        projects << toJson(project, folder);
    QJsonObject manifest{{"kind", scanKindNames().at(static_cast<int>(solution.kind))},
                         {"pointDistance", solution.pointDistance},
                         {"projects", projects}};
    // Left out at 0, which the reader would refuse as not above 0.
    if (solution.detailPointDistance > 0)
        manifest["detailPointDistance"] = solution.detailPointDistance;
    if (solution.camera) {
        // The names are bound by position, so they must follow the order of the members.
        const auto& [cx, cy, fx, fy] = solution.camera->intrinsics;
        manifest["camera"] = QJsonObject{
            {"cx", cx}, {"cy", cy}, {"fx", fx}, {"fy", fy}, {"fromScanner", toJson(solution.camera->fromScanner)}};
    }

    // QSaveFile writes to a temporary file that replaces the manifest on commit, so a failed write
    // leaves an earlier manifest as it was.
    QSaveFile file(folder.filePath(kManifest));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(manifest).toJson()) < 0 || !file.commit())
        throw SolutionError(file.fileName(), "cannot be written");
}

} // namespace VelmProjects
