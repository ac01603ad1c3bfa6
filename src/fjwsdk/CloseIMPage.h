/*
 * Sends a fixed call with empty parameters and, naming no callback, leaves the answer to the base
 * class's default one.
 */
#pragma once
// Closes the host's instant-message page.
//
//     FJWSDK::CallNative(CloseIMPage());
#include "src/fjwsdk/FJWCommonCallBase.h"

class CloseIMPage : public FJWCommonCallBase {
protected:
    std::optional<std::string> GetFunctionName() const override { return "CloseIMPage"; }
    std::optional<std::string> GetParamStringData() const override { return "{}"; }
};
