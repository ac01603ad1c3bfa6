#pragma once
// What a follower follows. Game code may implement it to decide validity itself; the hash names
// one incarnation of the target, so a follower never follows a target that died and came back
// as something else. A target destroyed while followed counts as invalid (it is never called).
//
//     class Seat : public Engine::Component, public VorirUvazu::TransformSync::ITransformTarget {
//         bool IsValid(std::int32_t hash) override { return hash == serial && occupied; }
//         std::int32_t GetTargetHashCode() override { return serial; }
//         Engine::Ref<Engine::Transform> GetTransform() override { return &Component::GetTransform(); }
//     };
#include <cstdint>
#include <memory>

#include "engine/core/Ref.h"
#include "engine/core/Transform.h"

namespace VorirUvazu::TransformSync {

class ITransformTarget {
public:
    virtual ~ITransformTarget() { *alive_ = false; }

    /// The target still exists and is the one that gave this hash.
    virtual bool IsValid(std::int32_t hashCode) = 0;
    virtual std::int32_t GetTargetHashCode() = 0;
    /// The transform to follow; an empty or dead handle when there is none.
    virtual Engine::Ref<Engine::Transform> GetTransform() = 0;

    /// False once this target object is destroyed.
    const std::shared_ptr<bool>& TargetLife() const { return alive_; }

protected:
    ITransformTarget() : alive_(std::make_shared<bool>(true)) {}
    ITransformTarget(const ITransformTarget&) : ITransformTarget() {}
    ITransformTarget& operator=(const ITransformTarget&) { return *this; }

private:
    std::shared_ptr<bool> alive_;
};

}  // namespace VorirUvazu::TransformSync
