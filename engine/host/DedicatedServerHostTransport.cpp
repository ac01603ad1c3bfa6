#include "engine/host/DedicatedServerHostTransport.h"

namespace Engine {

void DedicatedServerHostTransport::CallStatic(const std::string&, const std::string&, const std::string&) {}

}  // namespace Engine
