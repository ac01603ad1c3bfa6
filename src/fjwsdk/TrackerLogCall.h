#pragma once
// One event for the host's tracker. Members left unset are left out of the parameter text.
//
//     TrackerLogCall call;
//     call.p = std::make_shared<TrackerLogCall::Parameter>();
//     call.p->eventName = "K41_001";
//     call.p->properties = TrackerLogCall::Properties{{"itemId", "103501671"}};
//     FJWSDK::CallNative(call, true);
#include <memory>

#include "src/fjwsdk/FJWCommonCallBase.h"

class TrackerLogCall : public FJWCommonCallBase {
public:
    /// Property name to value, written in insertion order.
    using Properties = nlohmann::ordered_map<std::string, std::string>;

    struct Parameter {
        std::optional<std::string> eventName;
        std::optional<Properties> properties;
    };

    /// May be null; the parameter text is then JSON null.
    std::shared_ptr<Parameter> p;

protected:
    std::optional<std::string> GetFunctionName() const override { return "trackerLog"; }
    std::optional<std::string> GetParamStringData() const override;
};
