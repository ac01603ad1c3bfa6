#pragma once
// Counts audio blocks while enabled: each set flag raises its process-wide counter on enable and
// lowers it on disable. Nothing reads the counters yet.
#include <cstdint>

#include "engine/core/Component.h"

namespace GameCode::Core {

class GameAudioDisableMask : public Engine::Component {
public:
    bool disableBattleSound = false;
    bool disableMusic = false;
    bool disableUIInterface = false;

    void OnEnable() override;
    void OnDisable() override;

    static std::int32_t BattleSoundBlockCounter() { return battleSoundBlockCounter; }
    static std::int32_t MusicSoundBlockCounter() { return musicSoundBlockCounter; }
    static std::int32_t UIInterfaceSoundBlockCounter() { return uiInterfaceSoundBlockCounter; }

private:
    void Count(int step) const;

    static inline std::int32_t battleSoundBlockCounter = 0;
    static inline std::int32_t musicSoundBlockCounter = 0;
    static inline std::int32_t uiInterfaceSoundBlockCounter = 0;
};

}  // namespace GameCode::Core
