/*
 * Builds a tracker event's parameter text, sending the properties under the key params.
 */
#include "src/fjwsdk/TrackerLogCall.h"

std::optional<std::string> TrackerLogCall::GetParamStringData() const {
    if (!p) return Compact(nullptr);
    nlohmann::ordered_json parameter = nlohmann::ordered_json::object();
    if (p->eventName) parameter["eventName"] = *p->eventName;
    // Properties that are set but empty still produce an empty params object; only unset ones drop
    // the key.
    if (p->properties) {
        nlohmann::ordered_json properties = nlohmann::ordered_json::object();
        for (const auto& [name, value] : *p->properties) properties[name] = value;
        parameter["params"] = std::move(properties);
    }
    return Compact(parameter);
}
