// The module warm-up of the access point. It lives in the audio library because its last two
// services are audio ones, and that library stands on the core's.
#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/web/VeltoAnalysisManager.h"
#include "src/core/pools/VeltoAsyncSceneObjectPoolLifeManager.h"
#include "src/core/effects/VeltoFadeOutSystem.h"
#include "src/core/effects/VeltoHitGlowSystem.h"
#include "src/core/audio/GameAudioManagerSingleton.h"
#include "src/core/audio/VeltoAsyncMP3Player.h"

namespace GameCode::Core {

Engine::Task<> GameCorePublicAccess::WarmupSingletonsOfThisModule() {
    // Strictly one after another; a refused service yields null and the next one follows.
    co_await VeltoAsyncSceneObjectPoolLifeManager::Warmup();
    co_await VeltoHitGlowSystem::Warmup();
    co_await VeltoFadeOutSystem::Warmup();
    co_await VeltoAnalysisManager::Warmup();
    co_await VeltoAsyncMP3Player::Warmup();
    co_await GameAudioManagerSingleton::Warmup();
}

}  // namespace GameCode::Core
