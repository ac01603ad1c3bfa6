#pragma once
// Told when a follow ends (stopped, or its target became invalid). A receiver destroyed while
// registered is never called.
//
//     class Badge : public Engine::Component, public VorirUvazu::TransformSync::IStopFollowCallbackReceiver {
//         void OnTransformFollowEnd() override { Engine::Destroy(Owner()); }
//     };
#include <memory>

namespace VorirUvazu::TransformSync {

class IStopFollowCallbackReceiver {
public:
    virtual ~IStopFollowCallbackReceiver() { *alive_ = false; }

    virtual void OnTransformFollowEnd() = 0;

    /// False once this receiver object is destroyed.
    const std::shared_ptr<bool>& ReceiverLife() const { return alive_; }

protected:
    IStopFollowCallbackReceiver() : alive_(std::make_shared<bool>(true)) {}
    IStopFollowCallbackReceiver(const IStopFollowCallbackReceiver&) : IStopFollowCallbackReceiver() {}
    IStopFollowCallbackReceiver& operator=(const IStopFollowCallbackReceiver&) { return *this; }

private:
    std::shared_ptr<bool> alive_;
};

}  // namespace VorirUvazu::TransformSync
