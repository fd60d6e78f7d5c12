/*
 * Stores brightness, contrast and gamma as properties of the data object and, where the request
 * calls for it, applies them to a mesh. optimization stores first and then works from the stored
 * values, which is how a request that names a slot can change one setting and still apply the
 * others. adjustMesh picks the texture or the vertex colours, and both end as a run of bytes in
 * brightAndContrastNew. There a table of 256 entries replaces each byte, whatever channel it
 * belongs to.
 */
#include "Optimization/MeshTextureOpt.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Optimization/Preview.h"
#include "platform/data/BaseTriMesh.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cmath>

using namespace VelmAlgorithm;

namespace VelmPostProcess {
namespace {

// The keys of the request and of the properties, spelt as the host spells them.
constexpr char brightnessKey[] = "brightness";
constexpr char contrastKey[] = "contrast";
constexpr char gammaKey[] = "gama";
constexpr char gammaEnableKey[] = "gamaEnable";
constexpr const char* settingKeys[] = {brightnessKey, contrastKey, gammaKey, gammaEnableKey};

struct Settings {
    double brightness;
    double contrast;
    double gamma;
    bool gammaEnable;
};

Settings loggedSettings(const PostProcessDat& dat)
{
    // Reads the properties and not the request, so storeSettings has to run first. The switch for
    // gamma is read as a number, where anything but 0 is on.
    const Settings settings{dat.getDoubleValue(brightnessKey), dat.getDoubleValue(contrastKey),
                            dat.getDoubleValue(gammaKey), dat.getDoubleValue(gammaEnableKey) != 0.0};
    VELM_LOG(0) << "gama: " << settings.gamma << ", brightness: " << settings.brightness
                << ", constrast: " << settings.contrast << ", gamaEnable: " << settings.gammaEnable;
    return settings;
}

// Saved colours are fixed to the byte, so the precision and the order of every operation below matter.

float strengthOf(int percent)
{
    // 100 percent becomes 0.9 and not 1, so between -100 and 100 the divisors 1 - lift and 1 -
    // spread stay at about 0.1 or more.
    return static_cast<float>(static_cast<double>(static_cast<float>(percent) / 100.0F) * 0.9);
}

// Scales the level for brightness, then spreads it around midGrey for contrast. With both at 50
// the strength is 0.45: level 100 is 0.392, times 1 / 0.55 is 0.713, cut to 181 / 255 = 0.710; its
// offset of 0.221 from midGrey grows to 0.401, and 0.890 gives level 227.
int withBrightnessAndContrast(int level, int brightness, int contrast)
{
    constexpr float midGrey = 0.489F;
    const float lift = strengthOf(brightness);
    const float gain = lift < 0.0F ? 1.0F + lift : 1.0F / (1.0F - lift);
    const float lit = std::clamp(static_cast<float>(level) / 255.0F * gain, 0.0F, 1.0F);

    const float spread = strengthOf(contrast);
    // The lit value is cut to a whole level before contrast is applied, as if it had been stored
    // as a byte in between. Without the cut, some results would differ by a level.
    const float offset = std::trunc(lit * 255.0F) / 255.0F - midGrey;
    const float result = spread < 0.0F ? std::fmaf(offset, spread + 1.0F, midGrey) : offset / (1.0F - spread) + midGrey;
    return static_cast<int>(std::clamp(result, 0.0F, 1.0F) * 255.0F);
}

int withGamma(int level, float gamma)
{
    // A gamma above 1 brightens: level 64 with gamma 2 is the root of 0.251, 0.501, and becomes
    // 127. The division needs a gamma above 0, which the caller sees to.
    return static_cast<int>(std::fmin(std::pow(static_cast<float>(level / 255.0), 1.0F / gamma) * 255.0F, 255.0F));
}

/// Adjusts width x height pixels of three bytes in place.
void brightAndContrastNew(unsigned char* data, int width, int height, int brightness, int contrast, float gamma,
                          bool gammaEnable)
{
    // With nothing to do the bytes are left as they are and do not go through the float
    // arithmetic, whose truncation could lower a level.
    const bool hasWork = brightness != 0 || contrast != 0 || (gammaEnable && !(gamma < 0.01F));
    if (!hasWork || width < 1 || height < 1)
        return;

    // A gamma below 0.01 is ignored even when enabled, which keeps the exponent 1 / gamma finite.
    const bool useGamma = gammaEnable && !(static_cast<double>(gamma) < 0.01);
    std::array<unsigned char, 256> table;
    // The result depends on the byte alone, so 256 calculations serve an image of any size.
    for (int level = 0; level < 256; ++level) {
        const int adjusted = withBrightnessAndContrast(level, brightness, contrast);
        table[level] = static_cast<unsigned char>(useGamma ? withGamma(adjusted, gamma) : adjusted);
    }
    // size_t comes first so that the whole product is calculated in that type; in int, a large
    // image could overflow.
    std::transform(data, data + size_t{3} * width * height, data, [&](unsigned char level) { return table[level]; });
}

void adjust(unsigned char* data, int width, int height, const Settings& settings, const char* label)
{
    QElapsedTimer timer;
    timer.start();
    VELM_LOG(0) << label << " brightAndContrast begin";
    // Brightness and contrast take effect in whole percents, while gamma keeps its fraction.
    brightAndContrastNew(data, width, height, truncated(settings.brightness), truncated(settings.contrast),
                         static_cast<float>(settings.gamma), settings.gammaEnable);
    VELM_LOG(0) << label << " brightAndContrast end, takes: " << timer.elapsed();
}

void adjustTexture(ColorImage& image, const Settings& settings)
{
    VELM_LOG(0) << "width=" << image.width() << "height=" << image.height() << " dContrast=" << settings.contrast
                << " dBrightness=" << settings.brightness;
    adjust(image.data(), image.width(), image.height(), settings, "adjust");
}

void adjustVertexColors(std::vector<Eigen::Vector3f>& colors, const Settings& settings)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(3 * colors.size());
    // Adding 0.5 rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128. Channels outside 0 to
    // 1 are clamped, so 1.2 ends as 255.
    for (const Eigen::Vector3f& color : colors) {
        for (const float channel : color)
            bytes.push_back(
                static_cast<unsigned char>(std::clamp(truncated(std::fmaf(channel, 255.0F, 0.5F)), 0, 255)));
    }
    // The colours pass as an image one pixel high, with one pixel for each vertex.
    adjust(bytes.data(), static_cast<int>(colors.size()), 1, settings, "adjust vertex color");

    auto byte = bytes.begin();
    // This runs even when the settings change nothing, so the colours come back rounded to steps
    // of 1/255 in any case.
    for (Eigen::Vector3f& color : colors) {
        for (float& channel : color)
            channel = static_cast<float>(*byte++) / 255.0F;
    }
}

/// Null when the mesh has colours to adjust.
const char* obstacleIn(const BaseTriMesh& mesh)
{
    if (mesh.vCoords.empty())
        return "no vetex data";
    // A texture goes before vertex colours: on a mesh with both, only the image is adjusted.
    if (mesh.textureEnabled)
        return nullptr;
    if (!mesh.vColorEnabled)
        return "not mesh with texture or vertex color";
    return mesh.vColors.empty() ? "no vertex color data" : nullptr;
}

bool adjustMesh(BaseTriMesh& mesh, const Settings& settings)
{
    if (const char* obstacle = obstacleIn(mesh)) {
        VELM_LOG(0) << obstacle;
        return false;
    }
    if (mesh.textureEnabled)
        adjustTexture(mesh.textureImage, settings);
    else
        adjustVertexColors(mesh.vColors, settings);
    return true;
}

} // namespace

bool MeshTextureOpt::hasSettings(const PostProcessDat& dat)
{
    // A stored 0 counts too, as only the presence of a key is tested.
    return std::any_of(std::begin(settingKeys), std::end(settingKeys),
                       [&](const char* key) { return dat.hasProperty(key); });
}

void MeshTextureOpt::dropSettings(PostProcessDat& dat)
{
    for (const char* key : settingKeys)
        dat.removeProperty(key);
}

void MeshTextureOpt::storeSettings(PostProcessDat& dat, bool keepOthers) const
{
    for (const char* key : {brightnessKey, contrastKey, gammaKey}) {
        if (!keepOthers || hasKey(key))
            dat.setProperty(key, getDoubleValue(key));
    }
    if (!keepOthers)
        dat.setProperty(gammaEnableKey, getDoubleValue(gammaEnableKey) != 0.0);
    else if (hasKey(gammaEnableKey))
        dat.setProperty(gammaEnableKey, getValue(gammaEnableKey).toBool());
}

int MeshTextureOpt::optimization(PostProcessDat* dat)
{
    // "meshInd" decides two things: which mesh is changed, and that settings missing from the
    // request keep their stored values.
    const bool namesSlot = hasKey("meshInd");
    // Stored before the mesh is looked at, so the settings stay even when the edit then fails.
    storeSettings(*dat, namesSlot);

    if (namesSlot) {
        const int slot = getIntValue("meshInd");
        BaseTriMesh* mesh = dat->getMesh(slot);
        if (!mesh) {
            VELM_LOG(2) << "invalid mesh";
            return EditFailed;
        }
        if (!adjustMesh(*mesh, loggedSettings(*dat)))
            return EditFailed;
        // Only a change to the committed mesh is marked, because a preview's life depends on that
        // mesh and not on its own slot.
        if (slot == CommittedSlot)
            dat->markMeshChanged();
        return TextureSettingsStored;
    }

    // Called for its log line alone; the result is not needed here.
    loggedSettings(*dat);
    const BaseTriMesh& committed = *dat->getMesh(CommittedSlot);
    // From here on nothing but a mesh with vertex colours and no texture is shown in a preview;
    // for the others storing the settings is the whole edit.
    if (!getValue("applyAndConfirm").toBool() || committed.textureEnabled || !committed.vColorEnabled)
        return TextureSettingsStored;
    BaseTriMesh& preview = freshPreview(dat);
    // Only shown, never committed: a save applies the settings, and would otherwise do so twice.
    Preview(*dat).drop();
    // The reference still holds after the drop, which leaves the content of the slot alone.
    return adjustMesh(preview, loggedSettings(*dat)) ? EditDone : EditFailed;
}

} // namespace VelmPostProcess
