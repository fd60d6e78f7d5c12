/*
 * Produces long random sequences of requests for the plug-in; it only returns them and sends
 * nothing. next() takes one whole dialog after another from dialog(), whose methods write
 * plausible steps in a sensible order and leave the damage to others. Only then does next() garble
 * single steps, drop them or double them, so the plug-in meets both wrong values and broken
 * sequences. Controllers, folder, files and announcements come from `scene_`, which has to match
 * what is open in the plug-in.
 */
#include "tests/abuse/RandomRequests.h"

#include <QPoint>

#include <climits>
#include <cmath>

namespace VelmTest {
namespace {

// A 4 by 4 matrix whose translation (1, 2, 3) stands in the last four values. It turns a quarter
// about z: the point (1, 0, 0) goes to (0, 1, 0) and, with the translation, to (1, 3, 3).
const QVariantList kQuarterTurn{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};

} // namespace

std::vector<Request> RandomRequests::next(std::size_t count)
{
    std::vector<Request> requests;
    // `count` is a lower bound. The last dialog is not cut short, so the result can be longer.
    while (requests.size() < count) {
        for (Request& step : dialog()) {
            // Set before the garbling, so that this key can be spoilt or removed as well.
            step.data["sync"] = flag();
            // Repeats until the draw fails: a step may stay whole or be garbled several times
            // over.
            while (oneIn(3))
                garble(step.data);
            // Gives 0 or 2 in the rare case and 1 otherwise. Zero drops the step, which leaves its
            // dialog with a gap, such as a confirm without its apply.
            const int times = oneIn(8) ? 2 * upTo(1) : 1;
            requests.insert(requests.end(), times, step);
        }
    }
    return requests;
}

RandomRequests::Dialog RandomRequests::dialog()
{
    using R = RandomRequests;
    // Repeated entries are weights: simpleEdit has three of the twelve places and files two. A new
    // dialog method is never drawn until it is listed here.
    constexpr Dialog (R::*kDialogs[])() = {&R::meshing,    &R::meshingOptions, &R::simpleEdit, &R::simpleEdit,
                                           &R::simpleEdit, &R::planeEdit,      &R::holeEdit,   &R::deletion,
                                           &R::files,      &R::files,          &R::queries,    &R::sdk};
    return (this->*anyOf(kDialogs))();
}

RandomRequests::Dialog RandomRequests::meshing()
{
    Dialog steps;
    // The scans are announced anew for each meshing, because a "clear" or "deleteAll" from an
    // earlier dialog may have made the plug-in forget them.
    for (const QVariantMap& announcement : scene_.announcements)
        steps.push_back({"VelmProjectsManager", announcement});
    if (oneIn(6)) {
        const QVariantMap registration{{"globalRegistration", true}};
        // The ending repeats the registration key, which sets it apart from the ending of the
        // meshing below.
        steps.push_back(generation("apply", registration));
        steps.push_back(generation(flag() ? "confirm" : "undo", registration));
    }

    QVariantMap options{{"watertight", upTo(2)},
                        {"depth", upTo(2)},
                        {"filter", upTo(3)},
                        {"smooth", upTo(3)},
                        {"removeSmall", upTo(10)},
                        {"simplify", upTo(100)},
                        {"maxTrianglesNum", upTo(900)},
                        {"smallHolePerimeter", upTo(30)},
                        {"scanType", upTo(1)}};
    for (const char* key : {"isNeedRemoveSpike", "isNeedFillSmallHole", "isNeedFillMarkerHole", "isNeedSimplify",
                            "isNeedMaxTriangles", "hightQualityExtend", "isGlobalRegistertion", "isRecommend",
                            "ignoreCheckMemory", "ignore_memory_check", "isUseTrackingMode"})
        options[key] = oneIn(3);
    for (const char* key : {"textureMap", "async", "isKR4"})
        options[key] = oneIn(8);
    steps.push_back(generation("apply", options));
    steps.push_back(generation(oneIn(4) ? "undo" : flag() ? "confirm" : "cancel"));
    return steps;
}

RandomRequests::Dialog RandomRequests::meshingOptions()
{
    const QVariantMap choice{{"filter", 1}, {"simplify", 20}, {"smallHolePerimeter", 9.5}, {"isRecommend", flag()}};
    return {generation("getParameters", {{"paramType", upTo(1)}}),
            generation("save", {{"lastChoice", choice}, {"saveMode", flag() ? "applied" : "confirmed"}})};
}

RandomRequests::Dialog RandomRequests::simpleEdit()
{
    // The whole table is built on each call, so random values are drawn for the edits that are not
    // chosen too.
    const std::pair<const char*, QVariantMap> edits[] = {
        {"simplify", {{"simplify", upTo(100)}}},
        {"smooth", {{"smooth", upTo(100)}}},
        {"optimization", {{"value", upTo(100)}}},
        {"removeSmallPart", {{"removeSmallPart", upTo(100)}}},
        {"autoFillHole", {{"perimeter", upTo(60)}, {"smooth", upTo(2)}, {"rings", 3}}},
        {"mirror", {{"planeCenter", point()}, {"planeDirection", point()}, {"keepRawData", oneIn(4)}}},
        {"zoom", {{"rate", 50 + upTo(100)}}},
        {"flipNormal", {{"hasFlip", flag()}}},
        {"textureAdjust", {{"brightness", 40}, {"contrast", -30}, {"gama", 1.5}, {"gamaEnable", flag()}}},
    };
    // A copy, which is why keys can be added although the table is constant.
    auto [name, keys] = anyOf(edits);
    keys.insert({{"optimization", name}, {"hideProgress", flag()}});
    if (flag())
        return {post("apply", keys), ending(name)};
    // The other way to finish an edit: one confirm that carries all the parameters, with no apply
    // before it.
    keys["applyAndConfirm"] = true;
    return {post("confirm", keys)};
}

RandomRequests::Dialog RandomRequests::planeEdit()
{
    const char* name = "planeAlign";
    return {edit(name, {{"action", "intersectPlane"},
                        {"planeCenter", point()},
                        {"planeNormal", point()},
                        {"planeRightNormal", point()}}),
            edit(name, {{"action", "invertPlane"}}),
            edit(name, {{"action", flag() ? "applyEdit" : "alignPlane"}, {"delAndClose", flag()}}), ending(name)};
}

RandomRequests::Dialog RandomRequests::holeEdit()
{
    const char* name = "manualFillHole";
    // Both fill steps use the same hole, so the second one meets a hole that was just filled. When
    // it is 0, the list becomes 0, 0 and names one hole twice.
    const int hole = upTo(1);
    return {
        edit(name, {{"action", "start"}}), edit(name, {{"action", "fillHole"}, {"holeid", hole}, {"smooth", upTo(3)}}),
        edit(name, {{"action", flag() ? "refillHoles" : "fillHoles"}, {"holes", QVariantList{hole, 0}}}), ending(name)};
}

RandomRequests::Dialog RandomRequests::deletion()
{
    // Sends one portion of a selection in parts. The dialog is either a single finished portion,
    // or an unfinished one followed by the portion that ends it.
    const auto portion = [&](int sent, bool last) {
        return post("applyEdit", {{"action", "faceDataReady"}, {"lastFaceIndex", sent}, {"finish", last}});
    };
    return flag() ? Dialog{portion(-1, true)} : Dialog{portion(-1, false), portion(upTo(20), true)};
}

RandomRequests::Dialog RandomRequests::files()
{
    // Eight flags, each a '1' in one case of four. All of them can be '0', which makes a save that
    // asks for no format.
    QString format;
    while (format.size() < 8)
        format += oneIn(4) ? '1' : '0';
    // The folder is joined to the file name below without a separator, so `scene_.folder` has to
    // end in one.
    return {post("save", {{"folderPath", scene_.folder},
                          {"fileName", "saved"},
                          {"format", format},
                          {"zoom", 100},
                          {"resolutionRatio", 0.5},
                          {"from", flag() ? "thirdparty" : ""},
                          {"policy", upTo(1)}}),
            post("load", {{"filePath", scene_.folder + anyOf(scene_.filesToLoad)}})};
}

RandomRequests::Dialog RandomRequests::queries()
{
    // Requests that stand alone. Those that need another controller or none are written out,
    // because post() and generation() would put in the scene's own.
    const Request requests[] = {
        post("getMeshData"),
        post("updateModelRt", {{"dataType", upTo(4)}, {"matrixRT", kQuarterTurn}}),
        post("launch", {{flag() ? "isInstall" : "needInstall", true}}),
        post("launchResult", {{"isInstall", flag()}, {"launchRet", 2}}),
        post("deleteFace"),
        post("undo"),
        post("clear", {{"all", oneIn(4)}}),
        generation("clear", {{"all", oneIn(4)}}),
        {"MeshPost",
         {{"controller", "$$meshRender"}, {"method", "render"}, {"renderType", upTo(4)}, {"isPost", flag()}}},
        {"MeshGenerate", {{"cmd", "releaseMeshData"}}},
        {"MeshGenerate",
         {{"method", "model_matrix_change"}, {"matrixRT", kQuarterTurn}, {"models", QStringList{"scan00000001"}}}},
        {"MeasurementResult", {{"cmd", "setActivateCdsMesh"}, {"patchIDs", QVariantList{1, 2}}}},
        {"VelmProjectsManager", {{"cmd", "deleteAll"}, {"type", "rangeData"}}},
    };
    // Three independent draws, so a request can come twice, and a launchResult can come without
    // its launch.
    return {anyOf(requests), anyOf(requests), anyOf(requests)};
}

RandomRequests::Dialog RandomRequests::sdk()
{
    const char* topic = "VelmSDKPluginTopic";
    // On this topic the format is a list of names, unlike the string of flags that files() sends.
    const QVariantMap save{
        {"cmd", "save"}, {"folderPath", scene_.folder}, {"fileName", "saved"}, {"format", QStringList{"ply"}}};
    return {{topic, flag() ? save : QVariantMap{{"cmd", oneIn(8) ? "clear" : "getMeshPtr"}}}};
}

Request RandomRequests::generation(const char* method, QVariantMap keys) const
{
    // Overwrites a controller or method already in `keys`; only garble() can change them
    // afterwards.
    keys.insert({{"controller", scene_.generationController}, {"method", method}});
    return {"MeshGenerate", keys};
}

Request RandomRequests::post(const char* method, QVariantMap keys) const
{
    keys.insert({{"controller", scene_.postController}, {"method", method}});
    return {"MeshPost", keys};
}

Request RandomRequests::edit(const char* name, QVariantMap keys) const
{
    keys["optimization"] = name;
    return post("apply", keys);
}

Request RandomRequests::ending(const char* edit)
{
    return post(oneIn(4) ? "cancel" : "confirm", {{"optimization", edit}});
}

void RandomRequests::garble(QVariantMap& data)
{
    // The point distance is spared too: a tiny one is a legal request for a mesh that fills the memory.
    static const QStringList spared{"folderPath",           "fileName", "filePath", "slnPath", "slnFullPath",
                                    "solutionMeshPointDis", "pointDis"};
    // An empty map has no key to draw. A spared one stands in for it, so the check below returns
    // at once.
    const QString key = data.isEmpty() ? spared.first() : anyOf(data.keys());
    // No second key is tried, so a call can leave the data as it was.
    if (spared.contains(key))
        return;
    // Only a QVariantList counts as a list here. A QStringList, such as "models", yields an empty
    // one and is removed or replaced as a whole.
    QVariantList list = data[key].type() == QVariant::List ? data[key].toList() : QVariantList();
    if (oneIn(4)) {
        data.remove(key);
    } else if (!list.isEmpty() && !oneIn(4)) {
        // Spoils one element and keeps the length: a matrix of 16 values still has 16, so it can
        // pass a check of its size. The test for an empty list above keeps the index from being
        // drawn up to -1.
        list[upTo(list.size() - 1)] = nonsense();
        data[key] = list;
    } else {
        data[key] = nonsense();
    }
}

QVariant RandomRequests::nonsense()
{
    // Values at the edges of the usual conversions: 1e300 is too large for a float while 3e38 just
    // fits, 1e-300 becomes zero in one, and -1e19 lies below the smallest 64-bit integer. The
    // others are of a type that a key may not expect, or are ordinary numbers that may be out of
    // its range.
    static const QVariantList values{QVariant(),
                                     std::nan(""),
                                     HUGE_VAL,
                                     -HUGE_VAL,
                                     1e300,
                                     3e38,
                                     -1e19,
                                     1e-300,
                                     1e6,
                                     INT_MAX,
                                     INT_MIN,
                                     LLONG_MAX,
                                     -1,
                                     0,
                                     0.5,
                                     true,
                                     "",
                                     "nan",
                                     "apply",
                                     QString(5000, '1'),
                                     QByteArray(3, '\0'),
                                     QPoint(1, 2),
                                     QVariantList(),
                                     QVariantList{std::nan(""), "x", QVariantList{1}},
                                     QVariantMap{{"filter", 1e300}}};
    return anyOf(values);
}

} // namespace VelmTest
