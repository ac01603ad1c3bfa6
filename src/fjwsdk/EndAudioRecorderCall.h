#pragma once
// Stops the host's audio recorder; the host sends no answer.
//
//     FJWSDK::CallNative(EndAudioRecorderCall());
#include "src/fjwsdk/FJWCommonCallBase.h"

class EndAudioRecorderCall : public FJWCommonCallBase {
protected:
    std::optional<std::string> GetFunctionName() const override { return "endAudio"; }
    std::optional<std::string> GetParamStringData() const override { return "{}"; }
    std::optional<std::string> GetCallBack() const override { return ""; }
};
