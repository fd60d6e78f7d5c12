#pragma once

#include "Core/Names.h"
#include "platform/framework/VelmQObject.h"

#include <atomic>

namespace VelmPostProcess {

class PostProcessDat;

/// The values of `controllerType()`.
enum ControllerKind : int { GenerateKind = 1, PostKind = 2, RenderKind = 3 };

/// The "code" of a request. A handler may return others.
/// What a handler gives, and what `onSubscribeData` answers its caller for a request that it did not run there and
/// then.
enum RequestResult : int { RequestDone = 0, RequestFailed = 1, RequestQueued = 86, RequestNoThread = 87 };

/// Base of every controller. It picks its own requests from the host's messages, runs each on the delivering thread
/// ("sync") or on a thread of its own, and calls the handler that the "method" names. The host learns only what a
/// handler publishes.
///
/// A request, async or sync, holds the MeshSlotLock from the start, and takes its place in line for it as it is
/// delivered; so requests run one at a time, each thread's in the order it sent them. Only "getParameters" needs none,
/// and runs at once unless its thread has put earlier requests in line.
class PostProcessController : public CommonLib::VelmQObject {
    Q_OBJECT

public:
    explicit PostProcessController(QObject* parent = nullptr);

    /// Returns 0, whether or not the message was a request for this controller.
    int onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                        std::shared_ptr<AbstractSerializableObject> payload) override;

    /// What a request gives as "controller" to reach this one.
    virtual QString controllerName() const = 0;
    /// A ControllerKind, which decides the methods that reach a handler.
    virtual int controllerType() const = 0;

    /// The registered "PostProcessDatObj"; null, with a log line, when there is none.
    virtual PostProcessDat* getDat();
    /// The render controller of that object name, "PostProcessRenderController" for an empty one, made if need be.
    /// Null when the name is no controller's.
    virtual PostProcessController* getRender(QString name);

    /// Called by the factory before it registers the controller.
    virtual void create(const QVariantMap& params);

    virtual void notifyAll(const QString& topic, const QVariantMap& data);
    /// Publishes on the empty topic, which is how the host is answered.
    virtual void notifyAll(const QVariantMap& data);
    /// Publishes "setProgressValue" with the percentage as a fraction, unless `progressHidden`.
    virtual void setProgress(int percent);
    void hideProgress();

    /// A setting of PostProcessConfigStrategy; false when it is missing or the key null.
    virtual bool getBoolValue(const char* key);
    /// 0 when the setting is missing or no number, or an argument null.
    virtual double getDoubleValue(const char* key, VelmConfigStrategy* strategy);

    /// Stores the property "resolutionRatio" that brings the committed mesh's texture just under the setting
    /// "textureResolutionLimitWidth", and removes it when the texture needs no scaling.
    void changeTextureRatio();

    /// Whether the message names this controller, and comes on a request topic or has a method that needs none.
    virtual bool isRequest(const QString& topic, const QVariantMap& data);
    /// An edit of the "KR4IRBranch" scanners: addressed to the laser post controller, served by "$$meshPost".
    bool isKRSTLPostProcess(const QVariantMap& data) const;
    /// A third party's save: addressed to "$$meshPost", served by the laser post controller.
    bool isKRThirdPartyLaser(const QVariantMap& data) const;

    /// Calls the handler, and writes its result into `data` as "code" and "success". One that throws has failed.
    /// Returns 0.
    virtual int request(QVariantMap& data);

    // The handlers. Here they do nothing and return 0.
    virtual int apply(QVariantMap&) { return RequestDone; }
    virtual int undo(QVariantMap&) { return RequestDone; }
    virtual int confirm(QVariantMap&) { return RequestDone; }
    virtual int cancel(QVariantMap&) { return RequestDone; }
    virtual int render(QVariantMap&) { return RequestDone; }
    virtual int load(QVariantMap&) { return RequestDone; }
    virtual int save(QVariantMap&) { return RequestDone; }
    virtual int clear(QVariantMap&) { return RequestDone; }
    virtual int applyEdit(QVariantMap&) { return RequestDone; }
    virtual int deleteFace(QVariantMap&) { return RequestDone; }
    virtual int getMeshData(QVariantMap&) { return RequestDone; }
    virtual int updateModelRt(QVariantMap&) { return RequestDone; }
    virtual int launch(QVariantMap&) { return RequestDone; }
    virtual int launchResult(QVariantMap&) { return RequestDone; }
    virtual int getParameters(QVariantMap&) { return RequestDone; }
    // No method leads to these two.
    virtual int commonExecute(QVariantMap&) { return RequestDone; }
    virtual int infoCollecting(QVariantMap&) { return RequestDone; }

    /// This controller's requests that run, or wait, on threads of their own.
    int runningRequests() const { return runningRequests_; }

protected:
    /// Mutes `setProgress`.
    std::atomic<bool> progressHidden{false};

private:
    /// RequestDone once it has run here; RequestQueued or RequestNoThread when it has not.
    int requestInTurn(QVariantMap& data);
    /// RequestDone once the thread is started, or RequestNoThread.
    int requestOnNewThread(QVariantMap data);
    int refuseForWantOfThread();
    void requestAndLog(QVariantMap& data);

    std::atomic<int> runningRequests_{0};
};

} // namespace VelmPostProcess
