/*
 * Moves meshing options between a request, the engine's parameters and the stored configuration. A
 * MeshingChoice decodes the request once; applyTo() then writes it to the engine and remember()
 * stores part of it. The dialog's last choice goes another way: writeLastChoice() and
 * readLastChoice() walk one table of keys and types, so what one stores the other finds.
 */
#include "Generate/MeshingChoice.h"

#include "Generate/MeshingSteps.h"
#include "platform/data/MeshingParams.h"
#include "platform/framework/VelmQObject.h"

#include <algorithm>

namespace VelmPostProcess {
namespace {

constexpr float kSpikeSensitivity = 0.4F;

/// A limit near the dialog's largest, five million, gets a margin.
constexpr int kLargeFaceLimit = 4999900;
// A limit of 5000000 reaches the engine as 4999985, while 4999900 itself is passed on unchanged.
constexpr int kLargeFaceLimitMargin = 15;

struct LastChoiceField {
    const char* key;
    const char* configKey;
    QMetaType::Type type;

    // Used for writing and for reading, so the host gets a real bool or number whatever form the
    // store hands back. Types other than Bool and Int become a double.
    QVariant convert(const QVariant& value) const
    {
        if (type == QMetaType::Bool)
            return value.toBool();
        return type == QMetaType::Int ? QVariant(value.toInt()) : QVariant(value.toDouble());
    }
};

constexpr char kHasLastChoice[] = "is_last_choice";
// A new option of the dialog needs one row here to be both saved and restored.
constexpr LastChoiceField kLastChoiceFields[] = {
    {"filter", "last_filter", QMetaType::Int},
    {"smooth", "last_smooth", QMetaType::Int},
    {"simplify", "last_simplify", QMetaType::Int},
    {"simplification", "last_simplification", QMetaType::Bool},
    {"removeSmallPart", "last_remove_smallpart", QMetaType::Int},
    {"maxTrianglesLimit", "last_max_triangles_limit", QMetaType::Bool},
    {"maxTriangles", "last_max_triangles", QMetaType::Int},
    {"fillSmallHole", "last_fill_small_hole", QMetaType::Bool},
    {"smallHolePerimeter", "last_small_hole_perimeter", QMetaType::Double},
    {"spike", "last_spike", QMetaType::Bool},
    {"fillMarkerHole", "last_fill_marker_hole", QMetaType::Bool},
    {"isRecommend", "last_is_recommend", QMetaType::Bool},
};

} // namespace

// A missing key reads as false or 0. The names partly differ from those of the last choice:
// "removeSmall" here is "removeSmallPart" there.
MeshingChoice::MeshingChoice(const QVariantMap& request)
    : mode(meshingModeOf(request["watertight"].toInt())), depth(request["depth"].toInt()),
      filter(request["filter"].toInt()), smooth(request["smooth"].toInt()),
      isNeedSimplify(request["isNeedSimplify"].toBool()), simplify(request["simplify"].toFloat()),
      removeSmall(request["removeSmall"].toDouble()), isNeedMaxTriangles(request["isNeedMaxTriangles"].toBool()),
      maxTrianglesNum(request["maxTrianglesNum"].toInt()), isNeedFillSmallHole(request["isNeedFillSmallHole"].toBool()),
      smallHolePerimeter(request["smallHolePerimeter"].toDouble()),
      isNeedRemoveSpike(request["isNeedRemoveSpike"].toBool()),
      isNeedFillMarkerHole(request["isNeedFillMarkerHole"].toBool()), isRecommend(request["isRecommend"].toBool()),
      neighborhoodPerimeter(request["neighborhoodPerimeter"].toInt())
{
}

int MeshingChoice::maxTriangles() const
{
    // A negative number becomes 0, as if the limit were off, so the cast to unsigned in applyTo()
    // cannot wrap.
    return isNeedMaxTriangles ? std::max(maxTrianglesNum, 0) : 0;
}

void MeshingChoice::applyTo(VelmAlgorithm::OrvenixPostParam& param) const
{
    param._optStg = filter;
    param._optSmooth = smooth;
    param._meshOpt = true;
    param._fastOpt = true;
    // `simplify` is the percentage to remove and the rate the share to keep: 30 gives 0.7. Options
    // that are off are written as neutral values, so nothing from an earlier use of `param`
    // remains.
    param._simpRate = isNeedSimplify ? (100 - simplify) / 100 : 1.0F;
    param._spikeSensitivity = isNeedRemoveSpike ? kSpikeSensitivity : 0.0F;
    param._fillMarkerHole = isNeedFillMarkerHole;
    param._maxFillParam = isNeedFillSmallHole ? static_cast<float>(smallHolePerimeter) : 0.0F;
    const int limit = maxTriangles();
    param._maxOutputFaces = static_cast<unsigned>(limit > kLargeFaceLimit ? limit - kLargeFaceLimitMargin : limit);
    applyModeTo(param);
}

void MeshingChoice::applyModeTo(VelmAlgorithm::OrvenixPostParam& param) const
{
    // Without a valid mode the parameters keep the meshing type they came with.
    if (mode)
        param._meshingType = *mode;
}

void MeshingChoice::remember(CommonLib::VelmConfigAccess& config, VelmConfigStrategy* strategy) const
{
    // Stored under the request's names, apart from the "last_" keys. "smallHolePerimeter" is also
    // read by MeshGenerateController::getDefaultParameters(), so under the same strategy the
    // remembered value becomes the default.
    const QVariantMap options{
        {"filter", filter},
        {"smooth", smooth},
        {"removeSmall", removeSmall},
        {"isNeedMaxTriangles", isNeedMaxTriangles},
        {"maxTrianglesNum", maxTrianglesNum},
        {"isNeedFillSmallHole", isNeedFillSmallHole},
        {"smallHolePerimeter", smallHolePerimeter},
        {"isNeedRemoveSpike", isNeedRemoveSpike},
        {"isRecommend", isRecommend},
    };
    config.setConfigs(options, strategy);
}

void writeLastChoice(const QVariantMap& lastChoice, CommonLib::VelmConfigAccess& config, VelmConfigStrategy* strategy)
{
    // The mark is stored together with the fields. A field missing from `lastChoice` is stored as
    // false or 0.
    QVariantMap values{{kHasLastChoice, true}};
    for (const LastChoiceField& field : kLastChoiceFields)
        values[field.configKey] = field.convert(lastChoice[field.key]);
    config.setConfigs(values, strategy);
}

QVariantMap readLastChoice(CommonLib::VelmConfigAccess& config, VelmConfigStrategy* strategy)
{
    // Callers should test "hasLastChoice" first, as getParameters() does, because the fields are
    // filled in either way.
    QVariantMap lastChoice{{"hasLastChoice", config.getConfig(kHasLastChoice, strategy).toBool()}};
    for (const LastChoiceField& field : kLastChoiceFields)
        lastChoice[field.key] = field.convert(config.getConfig(field.configKey, strategy));
    return lastChoice;
}

} // namespace VelmPostProcess
