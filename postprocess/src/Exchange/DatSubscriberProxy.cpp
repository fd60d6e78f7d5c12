#include "Exchange/DatSubscriberProxy.h"

#include "Core/ErrorCode.h"
#include "Core/Guard.h"
#include "Core/PostProcessDat.h"

namespace VelmPostProcess {

int DatSubscriberProxy::publish(const QVariantMap& data)
{
    if (dat_)
        dat_->publish({}, {}, {}, data, false, nullptr);
    return 0;
}

void deliverToProxy(std::shared_ptr<DatSubscriberProxy> proxy, const QVariantMap& data)
{
    const auto take = [proxy, data] { resultOrFailure("subscribe", [&] { return proxy->subscribe(data); }); };
    if (!proxy->changesModel(data))
        take();
    else if (MeshSlotLock::runWhenFree(take) == MeshSlotLock::Outcome::NoThread)
        setLastError(EC_RequestNoThread);
}

} // namespace VelmPostProcess
