/*
 * Builds the post request's parameter text from six optional texts; webUrl is sent as url and
 * paramData as params, the others under their own names.
 */
#include "src/fjwsdk/OpenPostRequestPageCall.h"

std::optional<std::string> OpenPostRequestPageCall::GetParamStringData() const {
    return Compact({{"requestId", TextValue(detail.requestId)},
                    {"url", TextValue(detail.webUrl)},
                    {"pid", TextValue(detail.pid)},
                    {"params", TextValue(detail.paramData)},
                    {"headers", TextValue(detail.headers)},
                    {"confing", TextValue(detail.confing)}});
}
