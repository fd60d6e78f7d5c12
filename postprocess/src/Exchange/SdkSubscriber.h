#pragma once

#include <QSharedPointer>
#include <QVariantMap>

namespace VelmPostProcess {

class PostProcessController;

/// The environment variable that holds the SDK's role identifier. While it is unset or empty, no "apply" is taken.
inline constexpr char kSdkRoleIdVariable[] = "VELM_SDK_ROLE_ID";

enum class ScanLightType { Infrared = 0, Laser = 1 };

/// Handles one message on behalf of a controller, in place of the controller's own acceptance and dispatch. It lives
/// for that message and runs on the thread that delivered it.
class PostProcessControllerSubscriber {
public:
    /// The controller is borrowed.
    explicit PostProcessControllerSubscriber(PostProcessController* controller) : controller_(controller) {}
    virtual ~PostProcessControllerSubscriber() = default;

    virtual PostProcessController* controller() { return controller_; }
    virtual int subscribe(QVariantMap /*data*/) { return 0; }
    virtual ScanLightType getLightType() { return lightType_; }
    virtual void setLightType(ScanLightType type) { lightType_ = type; }

    /// Sends a notice as the controller's, on the empty topic; nothing without a controller. Returns 0.
    int publish(const QVariantMap& data);

private:
    PostProcessController* controller_;
    ScanLightType lightType_ = ScanLightType::Infrared;
};

/// Translates the commands of the topic "VelmSDKPluginTopic" into requests for its own controller.
class VelmSdkPluginTopicSubscriberProxy : public PostProcessControllerSubscriber {
public:
    using PostProcessControllerSubscriber::PostProcessControllerSubscriber;

    /// Dispatches on "cmd": "apply", "getMeshPtr", "save" or "clear". Returns 0.
    int subscribe(QVariantMap data) override;

    /// Starts a generation, for the role "sdk" with the configured role identifier only.
    void apply(const QVariantMap& data);
    /// Publishes "setMeshPtr" with copies of the committed mesh's arrays, which the receiver releases with delete[].
    /// While a request is using the mesh, the answer waits for it.
    void sendMeshData(const QVariantMap& data);
    /// Starts a save in one of the formats listed.
    void save(const QVariantMap& data);
    /// Has the data object emptied.
    void clear(QVariantMap data);
};

/// The subscriber that takes the messages of `topic` for a controller; null when the controller handles them itself.
///
///     if (const auto subscriber = createSubscriber(topic, this))
///         return subscriber->subscribe(data);
QSharedPointer<PostProcessControllerSubscriber> createSubscriber(const QString& topic,
                                                                 PostProcessController* controller,
                                                                 ScanLightType lightType = ScanLightType::Infrared);

} // namespace VelmPostProcess
