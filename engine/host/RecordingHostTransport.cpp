/*
 * Appends each call to a list, with no check of the names, and gives the list back whole or as
 * argument texts until Clear empties it.
 */
#include "engine/host/RecordingHostTransport.h"

namespace Engine {

void RecordingHostTransport::CallStatic(const std::string& className, const std::string& methodName,
                                        const std::string& argument) {
    calls_.push_back({className, methodName, argument});
}

std::vector<std::string> RecordingHostTransport::Arguments() const {
    std::vector<std::string> arguments;
    arguments.reserve(calls_.size());
    for (const Call& call : calls_) arguments.push_back(call.argument);
    return arguments;
}

}  // namespace Engine
