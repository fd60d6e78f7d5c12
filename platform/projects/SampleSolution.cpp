/*
 * Makes a complete solution on disk from a shape given as a distance function: it traces rays
 * against the shape from viewpoints around it, writes the points as scans, and adds photographs
 * and meshes where the options ask for them. writeSampleSolution fixes the shared settings first,
 * then runs writeProject for the projects in parallel, and writes the manifest last. Scans and
 * photographs go through the same Sensor and trace. The noise is seeded with the view's number, so
 * it does not depend on which thread takes which view.
 */
#include "platform/projects/SampleSolution.h"

#include "platform/formats/ImageFile.h"
#include "platform/formats/Ply.h"
#include "platform/projects/ProjectFiles.h"

#include <Eigen/Geometry>

#include <QDir>

#include <random>

namespace VelmProjects {

using namespace VelmAlgorithm;
using Eigen::Vector3d;

namespace {

constexpr double kPi = 3.14159265358979323846;

/// The scanner stands this many times the shape's reach from the origin.
constexpr double kStandOff = 6.0;

/// A scanner sees nothing at a more grazing angle than that of this cosine.
constexpr double kMinFacing = 0.3;

/// Neighbouring cells that lie more point distances apart are on two sides of a step.
constexpr double kMaxEdge = 4.0;

/// Pixels of a photograph to one point distance.
constexpr double kPhotoDetail = 2.0;

/// A pinhole camera with square images that just take in the shape.
struct Sensor {
    int side = 0;
    CameraInParam intrinsics;

    // The focal length makes one pixel span pixelSize at the distance of the shape's middle. A
    // reach of 10.5 with pixels of 0.4 gives 23.1 / 0.4 = 57.75, so 58 pixels a side and a focal
    // length of 157.5.
    Sensor(const SampleShape& shape, double pixelSize)
        : side(static_cast<int>(2.2 * shape.reach / pixelSize) + 1), intrinsics{side / 2.0, side / 2.0,
                                                                                kStandOff * shape.reach / pixelSize,
                                                                                kStandOff * shape.reach / pixelSize}
    {
    }

    Vector3d ray(int row, int col) const
    {
        return Vector3d((col - intrinsics.cx) / intrinsics.fx, (row - intrinsics.cy) / intrinsics.fy, 1).normalized();
    }
};

/// Where a ray first meets the shape, by stepping as far as the distance allows.
std::optional<Vector3d> trace(const SampleShape& shape, const Vector3d& origin, const Vector3d& direction)
{
    constexpr double kTouching = 1e-4;
    constexpr int kMaxSteps = 400;
    // The depth at which the ray passes closest to the origin; the shape can only be met within
    // reach of it. For a ball of radius 10, a reach of 10.5 and a central ray from 63 away,
    // tracing starts at 52.5, steps by 0.5 and touches at 53. The direction must have length 1.
    const double middle = -origin.dot(direction);
    double depth = middle - shape.reach;
    for (int step = 0; step < kMaxSteps && depth < middle + shape.reach; ++step) {
        const Vector3d point = origin + depth * direction;
        const double distance = shape.distance(point);
        if (distance < kTouching)
            return point;
        depth += distance;
    }
    return std::nullopt;
}

// Takes the slope of the distance by central differences; it points outwards, since the distance
// grows that way. The common factor is left in, as normalising removes it.
Vector3d normalAt(const SampleShape& shape, const Vector3d& point)
{
    Vector3d slope;
    for (int axis = 0; axis < 3; ++axis) {
        const Vector3d step = 1e-3 * Vector3d::Unit(axis);
        slope[axis] = shape.distance(point + step) - shape.distance(point - step);
    }
    return slope.normalized();
}

/// Scanner to common frame, on a spiral around the shape and looking at its middle.
RigidMatrix viewpoint(int view, const SampleOptions& options)
{
    // The half keeps z off 1 and -1, where forward would be parallel to the z axis and the cross
    // product for right would vanish. With 20 views z runs from 0.95 to -0.95.
    const double z = 1 - 2 * (view + 0.5) / options.views;
    const double angle = view * kPi * (3 - std::sqrt(5.0));
    const Vector3d forward =
        -Vector3d(std::sqrt(1 - z * z) * std::cos(angle), std::sqrt(1 - z * z) * std::sin(angle), z);
    const Vector3d right = forward.cross(Vector3d::UnitZ()).normalized();
    RigidMatrix pose;
    // The columns are the scanner's axes in the common frame: right, down and ahead, which match
    // the columns, rows and depth of Sensor::ray.
    pose.rotation << right, forward.cross(right), forward;
    pose.translation = -kStandOff * options.shape.reach * forward;
    return pose;
}

/// The scan from one viewpoint, in the scanner's coordinates, with the faces between neighbouring cells.
struct Scan {
    BaseTriMesh surface;
    PointColumns columns;

    Scan(const RigidMatrix& pose, const SampleOptions& options, unsigned seed)
    {
        const Sensor sensor(options.shape, options.pointDistance);
        const RigidMatrix toScanner = pose.inverse();
        std::mt19937 random(seed);
        std::normal_distribution<double> error;
        Eigen::MatrixXi grid = Eigen::MatrixXi::Constant(sensor.side, sensor.side, -1);
        // Must come before the first vertex, as each one writes its normal to the back of vNrvs.
        surface.enable_vNrv();
        for (int row = 0; row < sensor.side; ++row) {
            for (int col = 0; col < sensor.side; ++col) {
                const Vector3d ray = pose.rotate(sensor.ray(row, col));
                const std::optional<Vector3d> hit = trace(options.shape, pose.translation, ray);
                // A miss borrows the ray as its normal, so the facing is -1 and the test below
                // skips it; past that test hit holds a value.
                const Vector3d normal = hit ? normalAt(options.shape, *hit) : ray;
                if (-normal.dot(ray) < kMinFacing)
                    continue;
                const Vector3d measured = *hit + options.noise * error(random) * ray;
                grid(row, col) = surface.add_vCoord(toScanner.apply(measured).cast<float>());
                surface.vNrvs.back() = toScanner.rotate(normal).cast<float>();
                columns.cells.push_back({row, col});
            }
        }
        triangulate(grid, kMaxEdge * options.pointDistance);
    }

    void triangulate(const Eigen::MatrixXi& grid, double maxEdge)
    {
        const auto near = [&](int a, int b) { return (surface.vCoords[a] - surface.vCoords[b]).norm() < maxEdge; };
        // The index test comes first, since empty cells hold -1 and must not reach near.
        const auto add = [&](int a, int b, int c) {
            if (std::min({a, b, c}) >= 0 && near(a, b) && near(b, c) && near(c, a))
                surface.faces.emplace_back(a, b, c);
        };
        for (int row = 0; row + 1 < grid.rows(); ++row) {
            for (int col = 0; col + 1 < grid.cols(); ++col) {
                // Both triangles run in an order whose normal faces the scanner, as rows grow
                // downwards.
                add(grid(row, col), grid(row + 1, col), grid(row, col + 1));
                add(grid(row, col + 1), grid(row + 1, col), grid(row + 1, col + 1));
            }
        }
    }
};

ColorImage photograph(const SampleShape& shape, const Sensor& sensor, const RigidMatrix& cameraPose)
{
    ColorImage image(sensor.side, sensor.side);
    for (int col = 0; col < sensor.side; ++col) {
        for (int row = 0; row < sensor.side; ++row) {
            const auto hit = trace(shape, cameraPose.translation, cameraPose.rotate(sensor.ray(row, col)));
            const Vector3d color = hit ? shape.color(*hit) : Vector3d::Zero();
            image(row, col) = (255 * color.reverse().array()).round().max(0).min(255).cast<unsigned char>();
        }
    }
    return image;
}

/// Adds the faces of `part`, placed by `pose`, and the vertices that they use.
void appendSurface(BaseTriMesh& mesh, const BaseTriMesh& part, const RigidMatrix& pose)
{
    std::vector<int> newIndex(part.vCoords.size(), -1);
    for (BaseTriFace face : part.faces) {
        for (int& vertex : face) {
            if (newIndex[vertex] < 0)
                newIndex[vertex] = mesh.add_vCoord(pose.apply(part.vCoords[vertex]));
            vertex = newIndex[vertex];
        }
        mesh.faces.push_back(face);
    }
}

Sensor photoSensor(const SampleOptions& options)
{
    return {options.shape, options.pointDistance / kPhotoDetail};
}

/// Takes the views from `first` up to `end`.
Project writeProject(const Solution& solution, const SampleOptions& options, int first, int end)
{
    Project project;
    project.name = QString("scan%1").arg(first / options.framesPerProject, 2, 10, QChar('0'));
    // The placement varies with first, so projects differ in theirs. The frames' poses undo it:
    // placement times pose gives the viewpoint back.
    rodrigures(0.3 * Vector3d(std::sin(first), std::cos(2 * first), 1), project.placement.rotation);
    project.placement.translation = Vector3d(5 - first, 2 * first, 7);

    const QDir folder(solution.pathOf(project));
    if (!folder.mkpath("."))
        throw SolutionError(folder.path(), "cannot be made");

    BaseTriMesh mesh;
    for (int view = first; view < end; ++view) {
        const RigidMatrix pose = viewpoint(view, options);
        const QString stem = folder.filePath(QString::number(view - first));
        ScanFrame& frame =
            project.frames.emplace_back(ScanFrame{stem + ".ply", project.placement.inverse() * pose, {}});
        const Scan scan(pose, options, view);
        checkFileResult(write_ply_cloud(frame.points.toStdString(), scan.surface, scan.columns), frame.points);
        appendSurface(mesh, scan.surface, frame.pose);
        if (solution.camera) {
            frame.image = stem + ".png";
            // fromScanner maps scanner to camera coordinates, so its inverse leads from the camera
            // to the scanner, and pose from there to the common frame.
            const RigidMatrix cameraPose = pose * solution.camera->fromScanner.inverse();
            const ColorImage image = photograph(options.shape, photoSensor(options), cameraPose);
            checkFileResult(write_rgb_image(frame.image.toStdString(), image), frame.image);
        }
    }
    if (solution.kind != ScanKind::Range) {
        project.mesh = folder.filePath("mesh.ply");
        checkFileResult(write_ply_mesh(project.mesh.toStdString(), mesh), project.mesh);
    }
    return project;
}

/// The lesser of two distances, with the crease between them rounded over about `width`.
double blend(double a, double b, double width)
{
    // The overlap is 1 where the distances are equal and 0 once they are width apart. For 3, 3 and
    // a width of 8 the result is 3 - 8 / 4 = 1.
    const double overlap = std::max(width - std::abs(a - b), 0.0) / width;
    return std::min(a, b) - overlap * overlap * width / 4;
}

double ringDistance(double fromAxis, double alongAxis, double ringRadius, double tubeRadius)
{
    return std::hypot(fromAxis - ringRadius, alongAxis) - tubeRadius;
}

double jugDistance(const Vector3d& p)
{
    const double fromAxis = std::hypot(p.x(), p.y());
    const double flutes = 0.5 * std::cos(14 * std::atan2(p.y(), p.x())) * std::pow(std::min(fromAxis / 24, 1.0), 4);
    const double belly = std::hypot(fromAxis, p.z() + 9) - 24 + flutes;
    const double neck = std::hypot(fromAxis, p.z() - std::clamp(p.z(), 0.0, 25.0)) - 8;
    const double lip = ringDistance(fromAxis, p.z() - 30, 9, 3.5);
    const double foot = ringDistance(fromAxis, p.z() + 30.5, 11, 3.5);
    const double handle = ringDistance(std::hypot(p.x() - 19, p.z() - 13), p.y(), 13, 3);
    // The flutes make the value change faster than the true distance; the factor shortens the
    // steps of trace to allow for that and leaves the surface, at 0, where it is.
    return 0.9 * blend(blend(blend(belly, neck, 9), std::min(lip, foot), 3), handle, 3);
}

Vector3d jugColor(const Vector3d& p)
{
    const Vector3d glaze(0.93, 0.89, 0.78);
    const Vector3d blue(0.11, 0.29, 0.58);
    const Vector3d clay(0.76, 0.36, 0.20);
    const auto within = [](double halfWidth, double offset) {
        // Gives 1 inside a band and 0 outside, with a ramp 0.4 wide centred on the edge, where it
        // is 0.5.
        return std::clamp((halfWidth - std::abs(offset)) / 0.4 + 0.5, 0.0, 1.0);
    };
    const double wave = 4 * std::sin(7 * std::atan2(p.y(), p.x()));
    const double blueShare = within(2.5, p.z() + 9 - wave) + within(0.8, p.z() - 3) + within(0.8, p.z() + 21);
    const double clayShare = within(6, p.z() - 32) + within(5, p.z() + 32);
    // The bands do not overlap in height, so the shares stay within 0..1 and the result mixes two
    // paints at most.
    return glaze + blueShare * (blue - glaze) + clayShare * (clay - glaze);
}

} // namespace

SampleShape sampleJug()
{
    // The handle reaches farthest: the middle of its ring is about 23 from the origin, and 13 + 3
    // more make 39, within the 42.
    return {jugDistance, jugColor, 42};
}

SampleShape sampleBall(double radius)
{
    // The stated return type makes the second lambda hand back numbers and not an Eigen
    // expression. The reach exceeds the radius a little, so trace starts outside the ball.
    return {[radius](const Vector3d& p) { return p.norm() - radius; },
            [radius](const Vector3d& p) -> Vector3d { return p.array() / (2 * radius) + 0.5; }, 1.05 * radius};
}

Solution writeSampleSolution(const QString& folder, const SampleOptions& options)
{
    Solution solution;
    solution.folder = QDir(folder).absolutePath();
    solution.kind = options.kind;
    solution.pointDistance = options.pointDistance;
    if (options.photographs) {
        // Beside the scanner, and turned towards the same spot.
        constexpr double kTurn = 0.05;
        const Vector3d middle(0, 0, kStandOff * options.shape.reach);
        RigidMatrix fromScanner;
        rodrigures(Vector3d(0, kTurn, 0), fromScanner.rotation);
        // This translation leaves middle, the common origin as the scanner sees it, unmoved, so
        // camera and scanner both look straight at it.
        fromScanner.translation = middle - fromScanner.rotate(middle);
        solution.camera = {photoSensor(options).intrinsics, fromScanner};
    }

    const int views = options.viewsTaken > 0 ? options.viewsTaken : options.views;
    // Rounds up, so the last project may hold fewer views: 20 views by 6 make 4 projects, the last
    // with 2. The size is final before the parallel calls, each of which assigns its own element.
    solution.projects.resize((views + options.framesPerProject - 1) / options.framesPerProject);
    if (!QDir(solution.folder).mkpath("."))
        throw SolutionError(solution.folder, "cannot be made");
    forEachIndex(solution.projects.size(), [&](std::size_t i) {
        const int first = static_cast<int>(i) * options.framesPerProject;
        solution.projects[i] =
            writeProject(solution, options, first, std::min(first + options.framesPerProject, views));
    });
    // Reached only when each project was written, so a failure there leaves no new manifest.
    writeSolution(solution);
    return solution;
}

} // namespace VelmProjects
