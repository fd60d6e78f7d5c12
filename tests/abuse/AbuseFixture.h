#pragma once

#include "Core/PostProcessDat.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/projects/SolutionModels.h"
#include "tests/support/PluginFixture.h"

namespace VelmTest {

using VelmProjects::ScanKind;

/// The plug-in with a small scanned and photographed ball open in it, as a host would have it.
class AbuseFixture : public PluginFixture {
protected:
    static constexpr double kRadius = 4;

    AbuseFixture();
    ~AbuseFixture() override;

    /// `variant` chooses among the generation controllers that take that kind.
    void open(ScanKind kind, std::size_t variant = 0);
    /// Tells the data object of the scans, which a "clear" or a load makes it forget.
    void announce();

    /// Both wait until the request has been answered. Afterwards the messages are those of this request.
    void generate(QVariantMap keys);
    void request(const QString& method, QVariantMap keys = {});

    /// Saves to `tempPath(name)` with the formats' endings.
    QVariantMap saveKeys(const QString& name, const QString& format) const;
    const VelmAlgorithm::BaseTriMesh& committed() { return *dat()->getMesh(VelmPostProcess::CommittedSlot); }

    QString generationController;
    QString postController;
    std::unique_ptr<VelmProjects::SolutionModels> models;

private:
    QtMessageHandler earlierHandler_;
};

/// The kinds of scan, for INSTANTIATE_TEST_SUITE_P.
inline auto everyKind()
{
    return testing::Values(ScanKind::Range, ScanKind::Cloud, ScanKind::Infrared, ScanKind::Laser);
}

inline std::string kindName(const testing::TestParamInfo<ScanKind>& info)
{
    return VelmProjects::scanKindNames().at(static_cast<int>(info.param)).toStdString();
}

} // namespace VelmTest
