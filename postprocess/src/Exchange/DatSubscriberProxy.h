#pragma once

#include <QVariantMap>

#include <memory>

namespace VelmPostProcess {

class PostProcessController;
class PostProcessDat;

/// Takes one message of the host into the data object. A proxy lives for that one message, and keeps
/// nothing: all lasting state is the data object's.
class Q_DECL_EXPORT DatSubscriberProxy {
public:
    /// The data object is borrowed.
    explicit DatSubscriberProxy(PostProcessDat* dat) : dat_(dat) {}
    virtual ~DatSubscriberProxy() = default;

    /// A proxy of the data object acts for no controller.
    virtual PostProcessController* controller() { return nullptr; }
    /// A key that is missing reads as an empty value.
    virtual int subscribe(QVariantMap /*data*/) { return 0; }
    /// Whether the message replaces or moves what a running request may be working on.
    virtual bool changesModel(const QVariantMap& /*data*/) const { return false; }

    /// Sends a notice as the data object's, on the empty topic; nothing without a data object. Returns 0.
    int publish(const QVariantMap& data);

protected:
    PostProcessDat* dat() const { return dat_; }

private:
    PostProcessDat* dat_;
};

/// Has the proxy take the message: at once, or, when it changes the model, as soon as no request is using that.
void deliverToProxy(std::shared_ptr<DatSubscriberProxy> proxy, const QVariantMap& data);

} // namespace VelmPostProcess
