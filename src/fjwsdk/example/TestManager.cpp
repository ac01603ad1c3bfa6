/*
 * Builds a test screen by cloning two template objects. Awake subscribes to the host's callbacks
 * and then makes the sample buttons; a press fills in a call object and passes it to
 * FJWSDK::CallNative, and a callback that arrives becomes a new text line. MakeButton and MakeText
 * follow the same path: copy the template while switched off, fill the copy in, then switch it on.
 * buttonTemplate must be set before Awake runs, and textTemplate before the first callback
 * arrives.
 */
#include "src/fjwsdk/example/TestManager.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>

#include "engine/assets/InstantiationContext.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "src/fjwsdk/OpenNativePageCall.h"
#include "src/fjwsdk/OpenSizedWebPageCall.h"
#include "src/fjwsdk/OpenWebPageCall.h"

namespace TestCode {
namespace {

using Callback = FJWSDK::Callback;
using Json = nlohmann::json;

// FJWSDK::Callback's names, by value.
constexpr std::array<std::string_view, 17> kCallbackNames = {
    "OnLogin", "OnPageShow", "OnPageHide", "OnAudioTranslate", "OnStudyInfo", "OnTeleportToFriend",
    "OnQuestionStatus", "OnUserFriendCount", "OnVideoStatusChanged", "OnRequestJumpUI", "OnLaunchParamRetrived",
    "OnPostRequest", "OnPostRequestEditorSimulate", "OnDisconnect", "OnExtraCallback", "OnChestStatusChanged",
    "OnTeleportToFarm",
};

// UTF-16 units of the character a UTF-8 lead byte starts: two for the four-byte forms.
int Utf16Units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

// The byte length of the UTF-8 character starting at `at` (a broken sequence counts byte by byte).
std::size_t CharacterBytes(std::string_view text, std::size_t at) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for ASCII in the
    // comparison below without this cast.
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte alone decides: 0xE6, which starts "打", gives 3, while a stray continuation
    // byte such as 0x89 gives 1.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text counts only the bytes that are left, so the
    // caller's position cannot pass the end.
    return std::min(length, text.size() - at);
}

// Copies five kinds of component, and of each only the properties set here; the rest keep their
// defaults, and click handlers are not carried over. A property that a template starts to rely on
// must be added here to show in the copies.
void CopyComponents(const Engine::SceneObject& from, Engine::SceneObject& to) {
    for (std::size_t i = 0; i < from.ComponentCount(); ++i) {
        const Engine::Component& component = from.ComponentAt(i);
        if (const auto* text = dynamic_cast<const Engine::UI::Text*>(&component)) {
            auto& copy = to.AddComponent<Engine::UI::Text>();
            copy.SetText(text->GetText());
            copy.SetRichTextEnabled(text->RichTextEnabled());
        } else if (const auto* button = dynamic_cast<const Engine::UI::Button*>(&component)) {
            to.AddComponent<Engine::UI::Button>().SetInteractable(button->Interactable());
        } else if (const auto* image = dynamic_cast<const Engine::UI::Image*>(&component)) {
            auto& copy = to.AddComponent<Engine::UI::Image>();
            copy.SetType(image->ImageType());
            copy.SetFillAmount(image->FillAmount());
        } else if (const auto* group = dynamic_cast<const Engine::UI::CanvasGroup*>(&component)) {
            to.AddComponent<Engine::UI::CanvasGroup>().SetAlpha(group->Alpha());
        } else if (const auto* rect = dynamic_cast<const Engine::UI::RectTransform*>(&component)) {
            to.AddComponent<Engine::UI::RectTransform>().SetAnchoredPosition(rect->AnchoredPosition());
        }
    }
}

// A copy of a user-interface object (its interface components and children) next to it, with the
// same local pose under the same parent and so the same world placement. Born switched off.
Engine::SceneObject& CopyNextTo(const Engine::SceneObject& original, Engine::Transform* parent) {
    Engine::SceneObject& copy = Engine::SceneObject::Create(original.Name(), parent);
    // Stays off while it is being filled, so the template's own text does not show for a moment.
    copy.SetActive(false);
    copy.SetLayer(original.Layer());
    const Engine::Transform& from = original.GetTransform();
    copy.GetTransform().SetLocalPositionAndRotation(from.LocalPosition(), from.LocalRotation());
    copy.GetTransform().SetLocalScale(from.LocalScale());
    CopyComponents(original, copy);
    // New objects go under the copy or beside the original, so the child list walked here does not
    // grow during the loop.
    for (std::size_t i = 0; i < from.ChildCount(); ++i) {
        const Engine::SceneObject& child = from.GetChild(i).Owner();
        // The recursive call returns the child switched off, so its own flag is restored here. The
        // outermost copy stays off until the caller has filled it in.
        CopyNextTo(child, &copy.GetTransform()).SetActive(child.ActiveSelf());
    }
    return copy;
}

Engine::SceneObject& CopyOf(const Engine::Component& original) {
    const Engine::SceneObject& object = original.Owner();
    return CopyNextTo(object, object.GetTransform().Parent());
}

template <typename T>
Engine::Ref<T> ComponentAt(const Json& path) {
    // A JSON null is allowed and leaves the reference empty.
    if (path.is_null()) return {};
    const Engine::InstantiationContext* context = Engine::InstantiationContext::Current();
    if (context == nullptr) throw std::invalid_argument("object paths are read only while a copy is built");
    Engine::SceneObject* object = context->FindObject(path.get<std::string>());
    // A path that finds no object and an object without a T end in the same error.
    T* component = object == nullptr ? nullptr : object->GetComponent<T>();
    if (component == nullptr) throw std::invalid_argument("no such component at \"" + path.get<std::string>() + "\"");
    return component;
}

void OpenNativePage(std::string page) {
    OpenNativePageCall call;
    call.nativePageUrl = std::move(page);
    FJWSDK::CallNative(call);
}

void OpenWebPage(std::string_view address) {
    OpenWebPageCall call;
    call.webUrl = std::string(address);
    FJWSDK::CallNative(call);
}

}  // namespace

void TestManager::MakeButton(const std::string& text, std::function<void()> callback) {
    Engine::SceneObject& copy = CopyOf(*buttonTemplate);
    // buttonTemplate is itself a Button and CopyComponents adds one to the copied object, so the
    // result is used without a null check.
    auto* button = copy.GetComponent<Engine::UI::Button>();
    // The label is optional: a button without a text still gets its handler.
    if (Engine::UI::Text* label = button->Label()) label->SetText(text);
    button->onClick.Add(std::move(callback), this);
    copy.SetActive(true);
}

void TestManager::MakeText(const std::string& text) {
    Engine::SceneObject& copy = CopyOf(*textTemplate);
    copy.GetComponent<Engine::UI::Text>()->SetText(CutToUtf16Units(text, kMaxTextUnits));
    copy.SetActive(true);
}

void TestManager::OnCallbackRecieved(FJWSDK::Callback type, const std::string& msg) {
    // The cut in MakeText covers the whole line, prefix included: "[OnPageHide] : " takes 15 units
    // and leaves 35 for the payload.
    MakeText(fmt::format("[{}] : {}", CallbackName(type), msg));
}

// The position moves in bytes while the limit counts UTF-16 units. With a limit of 50, an emoji
// after 49 one-unit characters would end at 51, so the result stops at 49. A limit of 0 or below
// gives an empty text.
std::string TestManager::CutToUtf16Units(std::string_view text, int maxUnits) {
    std::size_t at = 0;
    int units = 0;
    while (at < text.size()) {
        const int next = Utf16Units(static_cast<unsigned char>(text[at]));
        // A character of two units that would end past the cut is left out whole.
        if (units + next > maxUnits) break;
        units += next;
        at += CharacterBytes(text, at);
    }
    return std::string(text.substr(0, at));
}

std::string TestManager::CallbackName(FJWSDK::Callback type) {
    const auto index = static_cast<std::int32_t>(type);
    // The enum value is the index into the table, so the names must stay in enum order. Value 16
    // gives "OnTeleportToFarm"; 17 is past the end and comes back as "17".
    if (index >= 0 && static_cast<std::size_t>(index) < kCallbackNames.size()) return std::string(kCallbackNames[index]);
    return std::to_string(index);
}

void TestManager::Awake() {
    // The handler holds a bare this, which is why the subscription is kept in a member and reset
    // in OnDestroy.
    callbackSubscription_ = FJWSDK::Instance().callbackSafe.Subscribe(
        [this](Callback type, const std::string& msg) { OnCallbackRecieved(type, msg); });
    MakeSampleButtons();
}

void TestManager::OnDestroy() { callbackSubscription_.Reset(); }

void TestManager::MakeSampleButtons() {
    // The handlers made here capture nothing, so a press does not depend on the state of the
    // screen.
    MakeButton("打开Native登陆", [] {
        FJWSDK::Instance();
        OpenNativePage("app://na/login");
    });
    MakeButton("打开Native绑定页", [] {
        FJWSDK::Instance();
        OpenNativePage("app://na/loginbind?from=");
    });
    MakeButton("打开Native FEED", [] {
        FJWSDK::Instance();
        OpenNativePage("app://na/videofeed");
    });
    MakeButton("打开离线化地址", [] {
        FJWSDK::Instance();
        OpenWebPage(kOfflinePage);
    });
    MakeButton("打开HTTP地址", [] {
        FJWSDK::Instance();
        OpenWebPage(kHttpPage);
    });
    MakeButton("打开HTTPS地址", [] {
        FJWSDK::Instance();
        OpenWebPage(kHttpsPage);
    });
    MakeButton("打开固定尺寸WEBVIEW", [] {
        FJWSDK::Instance();
        OpenSizedWebPageCall call;
        call.detail.webUrl = std::string(kHttpsPage);
        call.detail.frame = {0, 0, kSizedViewSide, kSizedViewSide};
        FJWSDK::CallNative(call);
    });
}

void TestManager::RegisterComponentType() {
    using Engine::UI::Button;
    using Engine::UI::Text;
    // Both fields are resolved while the screen is being built, so a path to an object without the
    // wanted component fails there and not at the first copy.
    Engine::ComponentRegistry::Register<TestManager>("TestManager")
        .Field("buttonTemplate", [](TestManager& screen, const Json& path) { screen.buttonTemplate = ComponentAt<Button>(path); })
        .Field("textTemplate", [](TestManager& screen, const Json& path) { screen.textTemplate = ComponentAt<Text>(path); });
}

}  // namespace TestCode
