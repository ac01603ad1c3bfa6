#pragma once
// Starts the host's audio recorder; the translated text comes back through "OnTranslatedBack".
//
//     OpenAudioRecorderCall call;
//     call.detail.from = "quiz";
//     FJWSDK::CallNative(call);
#include "src/fjwsdk/FJWCommonCallBase.h"

class OpenAudioRecorderCall : public FJWCommonCallBase {
public:
    struct Parameter {
        std::optional<std::string> from;
        std::optional<std::string> type;
    };

    Parameter detail;

protected:
    std::optional<std::string> GetFunctionName() const override { return "startAudio"; }
    std::optional<std::string> GetParamStringData() const override;
    std::optional<std::string> GetCallBack() const override { return "OnTranslatedBack"; }
};
