#pragma once

// A solution folder's manifest, "solution.json", as plain data. docs/formats.md describes the file.

#include "platform/data/Camera.h"
#include "platform/data/RigidMatrix.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <stdexcept>
#include <vector>

namespace VelmProjects {

using VelmAlgorithm::RigidMatrix;

/// A manifest or a file of the solution that cannot be used. The text is one line that names the file.
class SolutionError : public std::runtime_error {
public:
    SolutionError(const QString& file, const QString& reason) : std::runtime_error((file + ": " + reason).toStdString())
    {
    }
};

enum class ScanKind { Range, Cloud, Infrared, Laser };

/// The names of the kinds in a manifest, in the order of ScanKind.
QStringList scanKindNames();
std::optional<ScanKind> scanKindNamed(const QString& name);

// Paths are absolute, and empty where there is no such file.

struct ScanFrame {
    QString points;
    RigidMatrix pose; ///< Scanner to project.
    QString image;
    bool detail = false; ///< Scanned at the solution's detail distance.
};

struct Project {
    QString name;          ///< One path component, unique in the solution.
    RigidMatrix placement; ///< Project to common frame.
    QString mesh;
    QString detailMesh; ///< A finer mesh of some regions, in a laser project.
    QString markers;
    bool wash = false; ///< Whether isolated points are to be dropped before meshing.
    std::vector<ScanFrame> frames;

    /// The same for the same name.
    QUuid uuid() const;

    /// Whether any frame has a photograph.
    bool textured() const;
};

struct TextureCamera {
    VelmAlgorithm::CameraInParam intrinsics;
    RigidMatrix fromScanner;
};

struct Solution {
    QString folder;
    ScanKind kind = ScanKind::Cloud;
    double pointDistance = 0.0;       ///< Millimetres.
    double detailPointDistance = 0.0; ///< Millimetres; 0 without detail regions.
    std::optional<TextureCamera> camera;
    std::vector<Project> projects;

    /// Where the project would have its folder; its files may lie elsewhere.
    QString pathOf(const Project& project) const { return folder + '/' + project.name; }

    bool textured() const;
};

/// Reads and checks the manifest in `folder`, and that every file it names is there. Throws SolutionError.
Solution readSolution(const QString& folder);

/// Writes the manifest into the solution's folder. Throws SolutionError.
void writeSolution(const Solution& solution);

} // namespace VelmProjects
