#pragma once

#include "Exchange/DatSubscriberProxy.h"

// Proxies that only store what the host sets. None publishes, and every subscribe() returns 0.

namespace VelmPostProcess {

/// The proxy of the topic "VelmCalibDataTopic": the texture camera, its rotation given column by column.
/// A message without a usable record leaves the stored calibration alone.
class VelmCalibDataProxy : public DatSubscriberProxy {
public:
    using DatSubscriberProxy::DatSubscriberProxy;

    int subscribe(QVariantMap data) override;
    bool changesModel(const QVariantMap& data) const override;
};

/// The proxy of the topic "VelmCalibrateData": the texture camera, its rotation given row by row.
/// A message without a usable record leaves the stored calibration alone.
class QuortaVelmCalibrateDataProxy : public DatSubscriberProxy {
public:
    using DatSubscriberProxy::DatSubscriberProxy;

    int subscribe(QVariantMap data) override;
    bool changesModel(const QVariantMap& data) const override;
};

/// Stores the faces of the measurement patches of "setActivateCdsMesh". For components outside the plug-in.
class Q_DECL_EXPORT VelmMeasurementProxy : public DatSubscriberProxy {
public:
    using DatSubscriberProxy::DatSubscriberProxy;

    int subscribe(QVariantMap data) override;
};

/// Stores the parameters of "setMultiFusionParams"; one that is left out becomes zero. For components outside the
/// plug-in.
class Q_DECL_EXPORT GenerateDataProcessProxy : public DatSubscriberProxy {
public:
    using DatSubscriberProxy::DatSubscriberProxy;

    int subscribe(QVariantMap data) override;
};

} // namespace VelmPostProcess
