#pragma once

#include <QVariantMap>

namespace VelmPostProcess {

class PostProcessController;
class PostProcessDat;

/// Takes one message of the host into the data object. A proxy lives for that one message, runs on the thread that
/// delivered it, and keeps nothing: all lasting state is the data object's.
class DatSubscriberProxy {
public:
    /// The data object is borrowed.
    explicit DatSubscriberProxy(PostProcessDat* dat) : dat_(dat) {}
    virtual ~DatSubscriberProxy() = default;

    /// A proxy of the data object acts for no controller.
    virtual PostProcessController* controller() { return nullptr; }
    /// A key that is missing reads as an empty value.
    virtual int subscribe(QVariantMap /*data*/) { return 0; }

    /// Sends a notice as the data object's, on the empty topic; nothing without a data object. Returns 0.
    int publish(const QVariantMap& data);

protected:
    PostProcessDat* dat() const { return dat_; }

private:
    PostProcessDat* dat_;
};

} // namespace VelmPostProcess
