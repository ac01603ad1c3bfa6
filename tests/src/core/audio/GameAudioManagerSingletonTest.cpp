/*
 * Drives the audio singleton through volumes, scene music, end callbacks, voice and delayed calls,
 * and compares what it plays, remembers and logs. Most tests start from WarmReady; two hold back
 * asset completions instead, to catch the singleton before its manager exists or before the music
 * pool has units. Several tests run a table of rows against one singleton, and state carries over
 * from row to row, so the order of the rows is part of the test. Playback is judged through the
 * pools' working units, and traces through captured Info lines.
 */
#include "src/core/audio/GameAudioManagerSingleton.h"

#include <gtest/gtest.h>

#include "engine/core/LogCapture.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "GameAudioFixture.h"
#include "src/core/audio/GameAudioPool.h"

namespace GameCode::Core::Testing {

/// Calls the singleton from a member function, so that the trace names a type and method.
struct TraceCaller {
    std::uint_least32_t line = 0;
    bool PlayMusic(GameAudioManagerSingleton& audio) {
        // Both statements must stay on one line. The trace reports the line of the TryPlayMusic
        // call, and the test compares it with the number stored here; splitting them would make
        // the two differ by one.
        line = std::source_location::current().line(); return audio.TryPlayMusic(GameAudioFixture::kMusicA);
    }
    void OnEnd() {}
    void OnOtherEnd() {}
};

}  // namespace GameCode::Core::Testing

// At global scope: a function in a namespace cannot be told from a method by its name alone.
static std::source_location FreeFunctionLocation() { return std::source_location::current(); }

namespace GameCode::Core::Testing {
namespace {

// Step length in seconds for tests that let tracks run out: 8 steps make 2 s and 12 make 3 s,
// against clips of about 1.04 s and 0.26 s.
constexpr float kQuarter = 0.25f;

class GameAudioManagerSingletonTest : public GameAudioFixture {
protected:
    static std::string SceneName() { return Engine::SceneManager::ActiveScene().Name(); }
    /// The newest living track of the music pool, or "".
    static std::string Playing(GameAudioManagerSingleton& audio) {
        const auto units = Working(*audio.Manager()->PoolMusic());
        // Walks from the back because new units stand at the end of the list. A replaced track may
        // still be listed while it fades out, but it no longer counts as living and is passed
        // over.
        for (auto it = units.rbegin(); it != units.rend(); ++it) {
            if ((*it)->IsLiving()) return (*it)->_musicAddress.value_or("");
        }
        return "";
    }
};

TEST_F(GameAudioManagerSingletonTest, VolumesSwitchesAndMultiplierReachTheCallbacksInOrder) {
    GameAudioManagerSingleton& audio = WarmReady();
    std::vector<std::pair<std::string, float>> heard;
    audio.OnMusicVolumeChanged.Add([&](float v) { heard.emplace_back("music", v); }, this);
    audio.OnBattleVolumeChanged.Add([&](float v) { heard.emplace_back("battle", v); }, this);
    audio.OnInterfaceVolumeChanged.Add([&](float v) { heard.emplace_back("interface", v); }, this);
    using Heard = std::vector<std::pair<std::string, float>>;
    // The three floats are the volumes read back after the action. The expected list holds only
    // the callbacks fired by that action, in order.
    struct Row {
        const char* name;
        std::function<void()> act;
        Heard expected;
        float music, battle, interface;
    };
    // Each row starts from the state the one before it left. The music volume stays at 0.5 while
    // the multiplier changes: 1.7 is stored as 1 and gives 0.5, -0.2 is stored as 0 and gives 0,
    // and 0.35 gives 0.175. The switches hide a volume without losing it, so battle comes back at
    // 0.4 once it is switched on again.
    const Row rows[] = {
        {"music volume", [&] { audio.SetVolumeMusic(0.5f); }, {{"music", 0.5f}}, 0.5f, 1.0f, 1.0f},
        {"multiplier above 1 stores 1", [&] { audio.SetMusicVolumeMultiplier(1.7f); }, {{"music", 0.5f}}, 0.5f, 1.0f, 1.0f},
        {"multiplier below 0 stores 0", [&] { audio.SetMusicVolumeMultiplier(-0.2f); }, {{"music", 0.0f}}, 0.0f, 1.0f, 1.0f},
        {"multiplier 0.35", [&] { audio.SetMusicVolumeMultiplier(0.35f); }, {{"music", 0.175f}}, 0.175f, 1.0f, 1.0f},
        {"effects: battle, then interface", [&] { audio.SetVolumeEffect(0.4f); },
         {{"battle", 0.4f}, {"interface", 0.4f}}, 0.175f, 0.4f, 0.4f},
        {"all off, voice not forwarded", [&] { audio.SetSwitchOnAll(false); },
         {{"music", 0.0f}, {"battle", 0.0f}, {"interface", 0.0f}}, 0.0f, 0.0f, 0.0f},
        {"battle on again", [&] { audio.SetSwitchOnBattle(true); }, {{"battle", 0.4f}}, 0.0f, 0.4f, 0.0f},
        {"voice switch is silent", [&] { audio.SetSwitchOnVoice(true); }, {}, 0.0f, 0.4f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        heard.clear();
        row.act();
        // A fatal check, because the loop below indexes both lists by the size of one of them.
        ASSERT_EQ(heard.size(), row.expected.size());
        for (std::size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].first, row.expected[i].first);
            EXPECT_NEAR(heard[i].second, row.expected[i].second, 1e-6f);
        }
        EXPECT_NEAR(audio.VolumeOfMusic(), row.music, 1e-6f);
        EXPECT_NEAR(audio.VolumeOfBattle(), row.battle, 1e-6f);
        EXPECT_NEAR(audio.VolumeOfInterface(), row.interface, 1e-6f);
    }
    // Everything was switched off in one row, and only battle and voice were switched on again
    // after it.
    EXPECT_FALSE(audio.IsSwitchOnMusic());
    EXPECT_TRUE(audio.IsSwitchOnBattle());
    EXPECT_TRUE(audio.IsSwitchOnVoice());
    EXPECT_EQ(audio.MixerGroupMusic(), Engine::AudioMixerGroup::Get("Music"));
    EXPECT_EQ(audio.MixerGroupMain(), Engine::AudioMixerGroup::Get("Master"));
}

TEST_F(GameAudioManagerSingletonTest, SceneMusicIsRememberedByAddress) {
    GameAudioManagerSingleton& audio = WarmReady();
    GameAudioManager& manager = *audio.Manager();
    Engine::LogCapture capture;
    struct Row {
        const char* name;
        std::function<void()> act;
        std::optional<std::string> remembered;
        std::string playing;
    };
    // TryPlayMusic changes what is heard but not the remembered address. That is why asking for
    // music/a in the fourth row does nothing although music/b is playing, while the reverse call
    // brings music/a back. An empty and an absent address are different values, so going from one
    // to the other counts as a change and fades the current track out.
    const Row rows[] = {
        {"first address plays", [&] { audio.SetSceneMusic(kMusicA, true); }, kMusicA, kMusicA},
        {"same address again does nothing", [&] { audio.SetSceneMusic(kMusicA, false, 0.5f); }, kMusicA, kMusicA},
        {"other music by path", [&] { audio.TryPlayMusic(kMusicB); }, kMusicA, kMusicB},
        {"same address after a replacement still nothing", [&] { audio.SetSceneMusic(kMusicA, true); }, kMusicA, kMusicB},
        {"reverse plays it again", [&] { audio.TryReverseSceneMusic(); }, kMusicA, kMusicA},
        {"empty address fades out", [&] { audio.SetSceneMusic("", true); }, "", ""},
        {"other music by path", [&] { audio.TryPlayMusic(kMusicB); }, "", kMusicB},
        {"absent differs from empty and fades out", [&] { audio.SetSceneMusic(std::nullopt, true); }, std::nullopt, ""},
        {"reverse without address fades out", [&] {
             // Another track is started first, so that the silence expected afterwards is the work
             // of the reverse call and not left over from the previous row.
             audio.TryPlayMusic(kMusicB);
             audio.TryReverseSceneMusic();
         }, std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        // Compares optionals, so an absent address does not pass for an empty one.
        EXPECT_EQ(manager.currentSceneMusic, row.remembered);
        EXPECT_EQ(Playing(audio), row.playing);
    }
    EXPECT_TRUE(manager.currentSceneMusicLoop) << "the ignored request changed neither loop nor volume";
    // The ignored request is still logged, with the values it asked for: loop=False and volume
    // 0.5.
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, "GameAudioManager SetSceneMusic: currentSceneMusic:music/a  "
                                                         "address=music/a, loop=False, volume=0.5"));
}

TEST_F(GameAudioManagerSingletonTest, ANonLoopingSceneTrackCallsOnlyTheLatestEndCallback) {
    GameAudioManagerSingleton& audio = WarmReady();
    std::vector<std::string> calls;
    audio.AddMusicEndCallback(GameAudioCallback::Static([&] { calls.push_back("a"); }, "A"));
    // Replaces the callback set just before, so only "b" may be heard from below.
    audio.AddMusicEndCallback(GameAudioCallback::Static([&] { calls.push_back("b"); }, "B"));
    audio.SetSceneMusic(kShort, true);
    // Two seconds are more than seven passes of the 0.26 s clip, so a callback fired at each loop
    // would show up.
    StepFrames(8, kQuarter);
    EXPECT_TRUE(calls.empty()) << "a looping scene track has no end";
    audio.SetSceneMusic(kMusicA, false);
    // Three seconds cover the 1.04 s clip with room to spare. The list must then hold exactly one
    // "b", which also shows that the callback does not repeat.
    StepFrames(12, kQuarter);
    EXPECT_EQ(calls, (std::vector<std::string>{"b"}));
    EXPECT_EQ(audio.Manager()->currentSceneMusic, std::optional<std::string>(kMusicA)) << "kept after its end";
}

TEST_F(GameAudioManagerSingletonTest, WithoutTheManagerEverythingAnswersEmptyAndTracesTheReason) {
    Engine::LogCapture capture;
    // Loaded before completions are held; afterwards this load could not finish and the wait
    // inside Clip would run out of frames.
    const auto click = Clip(kClick);
    // Holding has to begin before the warm-up. The singleton then comes into being while the load
    // its manager depends on stays pending.
    Engine::Assets::TestControls().SetHoldCompletions(true);
    GameAudioManagerSingleton::Warmup().Forget();
    StepFrames(3);
    GameAudioManagerSingleton* audio = nullptr;
    ASSERT_TRUE(GameAudioManagerSingleton::TryGetSingleton(audio));
    ASSERT_EQ(audio->Manager(), nullptr);

    // The sequence is static and may already have advanced in earlier tests, so the expected
    // numbers are counted from here.
    const std::int32_t before = GameAudioManagerSingleton::MusicTraceSequence();
    EXPECT_FALSE(audio->TryPlayMusic(kMusicA)) << "trace off: no line and no number";
    EXPECT_EQ(GameAudioManagerSingleton::MusicTraceSequence(), before);
    audio->SetMusicControlTraceEnabled(true);
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, "[MusicTrace] EnableMusicControlTrace=True"));

    TraceCaller caller;
    EXPECT_FALSE(caller.PlayMusic(*audio));
    audio->SetSceneMusic(kMusicA, false, 0.25f);
    audio->AddMusicEndCallback(GameAudioCallback::Bind(caller, &TraceCaller::OnEnd, "OnEnd"));
    audio->RemoveMusicEndCallback(std::nullopt);
    audio->StopPlayingMusics();
    EXPECT_FALSE(audio->TryPlayBattleAudio(click, glm::vec3(0)));
    EXPECT_FALSE(audio->TryPlayInterfaceAudio(click));
    // Switches and volumes live in the singleton itself, so they answer without a manager; the
    // mixer group does not.
    audio->SetSwitchOnAll(false);
    EXPECT_FALSE(audio->IsSwitchOnMusic());
    EXPECT_EQ(audio->VolumeOfMusic(), 0.0f);
    EXPECT_EQ(audio->MixerGroupMain(), nullptr);

    const std::string scene = SceneName();
    const std::string file = "GameAudioManagerSingletonTest.cpp";
    // Builds the text of the n-th trace after the starting number, up to and including "source=".
    // With a starting number of 7, n = 1 gives #8. The first trace is compared whole with its
    // source appended, the others only by this prefix.
    auto line = [&](int n, const std::string& body) {
        return "[MusicTrace #" + std::to_string(before + n) + "] " + body + " | scene=" + scene + " | source=";
    };
    const std::vector<std::string> infos = capture.Texts(Engine::LogLevel::Info);
    std::vector<std::string> traces;
    for (const std::string& text : infos) {
        // The number sign matters: the line announcing that tracing was enabled begins with
        // "[MusicTrace]" and must not be counted.
        if (text.starts_with("[MusicTrace #")) traces.push_back(text);
    }
    // Five traces for more than five calls: the battle, interface and switch calls write none, and
    // neither did the play request made while tracing was off.
    ASSERT_EQ(traces.size(), 5u);
    // The comparison is exact, letter case included: without a manager the result is written
    // "false", whereas a refusal by the pool is written "False".
    EXPECT_EQ(traces[0], line(1, "TryPlayMusic | path=music/a, loop=True, fadeIn=True, start=0, volumeScale=1, "
                                  "result=false, reason=AudioManagerNull") +
                             "GameCode::Core::Testing::TraceCaller.PlayMusic (" + file + ":" +
                             std::to_string(caller.line) + ")");
    EXPECT_TRUE(traces[1].starts_with(
        line(2, "SetSceneMusic | address=music/a, loop=False, volume=0.25, reason=AudioManagerNull")));
    EXPECT_TRUE(traces[2].starts_with(line(3, "AddMusicEndCallback | callback=GameCode::Core::Testing::TraceCaller.OnEnd, "
                                              "reason=InvalidArgsOrAudioManagerNull")));
    EXPECT_TRUE(traces[3].starts_with(
        line(4, "RemoveMusicEndCallback | callback=null, reason=InvalidArgsOrAudioManagerNull")));
    EXPECT_TRUE(traces[4].starts_with(line(5, "StopPlayingMusics | request, reason=AudioManagerNull")));
    // Holding is switched off before the release, so that loads started by the released
    // completions are not held in turn.
    Engine::Assets::TestControls().SetHoldCompletions(false);
    Engine::Assets::TestControls().ReleaseHeld();
}

TEST_F(GameAudioManagerSingletonTest, TraceSourcesAndCallbackDescriptions) {
    // A free function at global scope has no type in its name, so it cannot serve as a source and
    // the preview has no entry either.
    EXPECT_EQ(GameAudioManagerSingleton::ResolveMusicControlSource(FreeFunctionLocation()), "UnknownSource | stack=empty");
    TraceCaller caller;
    EXPECT_EQ(GameAudioCallback::Describe(GameAudioCallback::Bind(caller, &TraceCaller::OnEnd, "OnEnd")),
              "GameCode::Core::Testing::TraceCaller.OnEnd");
    EXPECT_EQ(GameAudioCallback::Describe(GameAudioCallback::Static([] {}, "Tick")), "static.Tick");
    EXPECT_EQ(GameAudioCallback::Describe(std::nullopt), "null");
    EXPECT_EQ(GameAudioManagerSingleton::BuildStackPreview({}, 6), "empty");
    const std::source_location here = std::source_location::current();
    // The free function comes first to show that unusable entries are skipped without using up the
    // limit: with a limit of 1 the preview still reaches the test body. A limit of 0 gives the
    // same text as an empty stack.
    const std::source_location stack[] = {FreeFunctionLocation(), here, here};
    EXPECT_EQ(GameAudioManagerSingleton::BuildStackPreview(stack, 1),
              "GameCode::Core::Testing::{anonymous}::GameAudioManagerSingletonTest_TraceSourcesAndCallbackDescriptions_Test."
              "TestBody");
    EXPECT_EQ(GameAudioManagerSingleton::BuildStackPreview(stack, 0), "empty");
    auto a = GameAudioCallback::Bind(caller, &TraceCaller::OnEnd, "OnEnd");
    // Two callbacks bound separately are equal when object and method match; the same object with
    // another method is not enough.
    EXPECT_EQ(a, GameAudioCallback::Bind(caller, &TraceCaller::OnEnd, "OnEnd"));
    EXPECT_FALSE(a == GameAudioCallback::Bind(caller, &TraceCaller::OnOtherEnd, "OnOtherEnd"));
}

TEST_F(GameAudioManagerSingletonTest, SceneMusicAskedBeforeThePoolHasUnitsIsRememberedButSilent) {
    // Completions are let through one batch at a time until the template instance exists; the
    // pools' unit batches, started by then, stay held.
    auto& controls = Engine::Assets::TestControls();
    controls.SetHoldCompletions(true);
    GameAudioManagerSingleton::Warmup().Forget();
    GameAudioManagerSingleton* audio = nullptr;
    // Each pass releases what is held, steps one frame and asks again. The loop ends as soon as
    // the manager appears, before another release could let the pool units through. The cap of 20
    // turns a stalled load into a failed assertion instead of an endless loop.
    for (int i = 0; i < 20 && (audio == nullptr || audio->Manager() == nullptr); ++i) {
        controls.ReleaseHeld();
        StepFrames(1);
        GameAudioManagerSingleton::TryGetSingleton(audio);
    }
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(audio->Manager(), nullptr);
    GameMusicPool& pool = *audio->Manager()->PoolMusic();
    // The rest of the test means nothing if units already exist, so this is fatal.
    ASSERT_FALSE(pool._poolInitialized);
    audio->SetSceneMusic(kMusicA, true);
    // The first call stored the address although nothing could play; this one finds the same
    // address and is ignored.
    audio->SetSceneMusic(kMusicA, true);
    EXPECT_EQ(audio->Manager()->currentSceneMusic, std::optional<std::string>(kMusicA));
    Engine::Assets::TestControls().SetHoldCompletions(false);
    Engine::Assets::TestControls().ReleaseHeld();
    ASSERT_TRUE(StepUntil([&] { return pool._poolInitialized; }));
    EXPECT_EQ(Playing(*audio), "");
    // Units exist by now, but the address still matches the remembered one, so the request is
    // dropped before it reaches the pool.
    audio->SetSceneMusic(kMusicA, true);
    EXPECT_EQ(Playing(*audio), "") << "the same address stays silent";
    // The reverse call plays the remembered address without comparing it, which makes it the way
    // out of this silent state.
    audio->TryReverseSceneMusic();
    EXPECT_EQ(Playing(*audio), kMusicA);
}

TEST_F(GameAudioManagerSingletonTest, TracesWithTheManagerCarryTheResultAndNoReason) {
    GameAudioManagerSingleton& audio = WarmReady();
    audio.SetMusicControlTraceEnabled(true);
    TraceCaller caller;
    const auto onEnd = GameAudioCallback::Bind(caller, &TraceCaller::OnEnd, "OnEnd");
    struct Row {
        const char* name;
        std::function<void()> act;
        std::string body;
    };
    // Numbers are written with at most three decimals and no trailing zeros, and exact halves
    // round up: 0.0625 becomes 0.063, 0.3125 becomes 0.313 and a third becomes 0.333, while 0 and
    // 1 stay bare.
    const Row rows[] = {
        {"played", [&] { EXPECT_TRUE(audio.TryPlayMusic(kMusicA, false, false, 0.0625f, 1.0f / 3.0f)); },
         "TryPlayMusic | path=music/a, loop=False, fadeIn=False, start=0.063, volumeScale=0.333, result=True"},
        {"refused by the pool", [&] { EXPECT_FALSE(audio.TryPlayMusic("")); },
         "TryPlayMusic | path=, loop=True, fadeIn=True, start=0, volumeScale=1, result=False"},
        {"scene music", [&] { audio.SetSceneMusic(kMusicB, true, 0.3125f); },
         "SetSceneMusic | address=music/b, loop=True, volume=0.313"},
        {"reverse", [&] { audio.TryReverseSceneMusic(); }, "TryReverseSceneMusic | request"},
        {"stop", [&] { audio.StopPlayingMusics(); }, "StopPlayingMusics | request"},
        {"clear", [&] { audio.ClearMusicEndCallback(); }, "ClearMusicEndCallback | callback=null"},
        {"add", [&] { audio.AddMusicEndCallback(onEnd); },
         "AddMusicEndCallback | callback=GameCode::Core::Testing::TraceCaller.OnEnd"},
        {"remove", [&] { audio.RemoveMusicEndCallback(onEnd); },
         "RemoveMusicEndCallback | callback=GameCode::Core::Testing::TraceCaller.OnEnd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row, so that the count of one below covers this action alone.
        Engine::LogCapture capture;
        // Read before the action, which must take exactly the next number.
        const std::int32_t number = GameAudioManagerSingleton::MusicTraceSequence() + 1;
        row.act();
        std::vector<std::string> traces;
        for (const std::string& text : capture.Texts(Engine::LogLevel::Info)) {
            if (text.starts_with("[MusicTrace #")) traces.push_back(text);
        }
        ASSERT_EQ(traces.size(), 1u);
        // The scene field must follow the body directly, so no extra field can slip in between;
        // the check for "reason=" covers the rest of the line.
        EXPECT_TRUE(traces[0].starts_with("[MusicTrace #" + std::to_string(number) + "] " + row.body +
                                          " | scene=" + SceneName() + " | source="))
            << traces[0];
        EXPECT_EQ(traces[0].find("reason="), std::string::npos) << traces[0];
    }
}

TEST_F(GameAudioManagerSingletonTest, VoicePlaysOnceAtItsVolumeAndStopsWithTheManager) {
    GameAudioManagerSingleton& audio = WarmReady();
    GameAudioManager& manager = *audio.Manager();
    GameMusicPool& voice = *manager.PoolVoice();
    // Searches again on each call, because a stopped unit can stay in the working list while it
    // fades out and only its living state changes at once.
    auto livingVoice = [&]() -> GameMusicUnit* {
        for (GameMusicUnit* unit : Working(voice)) {
            if (unit->IsLiving()) return unit;
        }
        return nullptr;
    };
    // The restore action undoes the stop, so that the next row again finds an enabled manager on
    // an active object.
    struct Row {
        const char* name;
        std::function<void()> stop;
        std::function<void()> restore;
    };
    const Row rows[] = {
        {"StopVoiceAudio", [&] { audio.StopVoiceAudio(); }, [] {}},
        {"the manager disabled", [&] { manager.SetEnabled(false); }, [&] { manager.SetEnabled(true); }},
        {"the manager's object deactivated", [&] { manager.Owner().SetActive(false); },
         [&] { manager.Owner().SetActive(true); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        audio.PlayVoiceAudio(kMusicA, 0.4f);
        StepFrames(1);
        GameMusicUnit* unit = livingVoice();
        ASSERT_NE(unit, nullptr);
        EXPECT_FALSE(unit->_musicLooping);
        EXPECT_FALSE(unit->_musicNotifyOnFinish);
        EXPECT_TRUE(unit->AudioSource()->IsPlaying());
        EXPECT_FLOAT_EQ(unit->_volumeBasicCurrent, 0.4f) << "no fade-in: at its volume from the start";
        EXPECT_EQ(Playing(audio), "") << "the music pool plays nothing";
        row.stop();
        // Checked without stepping a frame: each way of stopping has to take effect within the
        // call itself.
        EXPECT_EQ(livingVoice(), nullptr) << "fading out";
        row.restore();
        // Three seconds let the fade-out finish, so the next row starts without a leftover unit.
        StepFrames(12, kQuarter);
    }
    audio.PlayVoiceAudio(kMusicA, 1.0f);
    StepFrames(1);
    ASSERT_NE(livingVoice(), nullptr);
    // Taken before the manager is destroyed, since the manager reference must not be used
    // afterwards. Only the component is destroyed here, and the check below relies on the unit
    // outliving it.
    GameMusicUnit* unit = livingVoice();
    Engine::DestroyImmediate(manager);
    EXPECT_FALSE(unit->IsLiving()) << "a destroyed manager stops the voice";
    audio.StopVoiceAudio();  // without the manager: nothing to do, nothing thrown
}

TEST_F(GameAudioManagerSingletonTest, DelayedCallWaitsInGameTime) {
    GameAudioManagerSingleton& audio = WarmReady();
    int calls = 0;
    audio.DelayedCall(0.5f, [&] { ++calls; });
    // An empty callback is accepted and must not disturb the counted one when its time comes.
    audio.DelayedCall(0.5f, nullptr);
    // Only 0.25 s of the 0.5 s delay has passed after this step.
    StepFrames(1, kQuarter);
    EXPECT_EQ(calls, 0);
    // Brings the total to 0.75 s, clearly past the delay, so the test does not depend on whether
    // the call fires exactly at 0.5 s or one frame later. A count of one also shows that it fires
    // once.
    StepFrames(2, kQuarter);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace GameCode::Core::Testing
