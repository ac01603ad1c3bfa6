/*
 * Reads the process role once and gives the two lists opposite states; the client list runs
 * second, so it decides for an object in both.
 */
#include "src/core/scene/VeltoNetworkObjectSwitch.h"

#include "src/core/access/GameCorePublicAccess.h"

namespace GameCode::Core {

void VeltoNetworkObjectSwitch::Start() {
    const bool asServer = GameCorePublicAccess::AsServer();
    for (const auto& object : serverObjects) {
        if (object) object->SetActive(asServer);
    }
    for (const auto& object : clientObjects) {
        if (object) object->SetActive(!asServer);
    }
}

}  // namespace GameCode::Core
