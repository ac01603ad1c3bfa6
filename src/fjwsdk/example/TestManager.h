#pragma once
// The host bridge's example screen: one button per sample host call and one text line per host
// callback received. Buttons and lines are copies of two inactive templates, placed under each
// template's parent. Built from data as "TestManager" with the object paths of its templates.
//
//     TestCode::TestManager::RegisterComponentType();
//     // {"type": "TestManager", "fields": {"buttonTemplate": "Panel/Button", "textTemplate": "Panel/Line"}}
//     // pressing "打开Native登陆" sends {"func":"openNativePage","params":"app://na/login","callback":""}
//     // a host callback shows as "[OnPageHide] : {"url":"app://na/login"}", cut to 50 characters
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "src/fjwsdk/FJWSDK.h"

namespace TestCode {

class TestManager : public Engine::Component {
public:
    /// Longest text line, in UTF-16 units.
    static constexpr int kMaxTextUnits = 50;
    static constexpr std::string_view kOfflinePage = "vhdn://web/example/index.html";
    static constexpr std::string_view kHttpPage = "http://www.tormavelinde.com/example/index.html";
    static constexpr std::string_view kHttpsPage = "https://www.tormavelinde.com/example/index.html";
    static constexpr std::int32_t kSizedViewSide = 200;

    /// Copied for every button; its label is the first text on it or below it.
    Engine::Ref<Engine::UI::Button> buttonTemplate;
    /// Copied for every text line.
    Engine::Ref<Engine::UI::Text> textTemplate;

    /// A copy of buttonTemplate labelled text that runs callback when pressed.
    void MakeButton(const std::string& text, std::function<void()> callback);
    /// A copy of textTemplate showing text, cut to its first kMaxTextUnits units.
    void MakeText(const std::string& text);
    /// Shows "[<callback name>] : <payload>".
    void OnCallbackRecieved(FJWSDK::Callback type, const std::string& msg);

    /// The first maxUnits UTF-16 units of a UTF-8 text, never splitting a character.
    static std::string CutToUtf16Units(std::string_view text, int maxUnits);
    /// The callback's name ("OnLogin"), or its number when it has none.
    static std::string CallbackName(FJWSDK::Callback type);

    void Awake() override;
    void OnDestroy() override;

    /// Registers "TestManager" with the fields "buttonTemplate" and "textTemplate" (object paths).
    static void RegisterComponentType();

private:
    void MakeSampleButtons();

    /// Ends with the screen, so that no callback reaches a screen that is gone.
    Engine::Subscription callbackSubscription_;
};

}  // namespace TestCode
