#pragma once
// The common head of the configuration service's responses: a result number and its text.
// errNo 0 is success, 2000 means the login was ended elsewhere, -1 is made locally when a
// request fails inside the program.
//
//     BootstrapBasicResponse head;
//     head.errNo = -1;
//     head.errstr = "timeout";
//     if (!head.IsSuccess()) Report(head.errstr.value_or(""));
#include <cstdint>
#include <optional>
#include <string>

namespace GameCode::Bootstrap {

class BootstrapBasicResponse {
public:
    virtual ~BootstrapBasicResponse() = default;

    std::int32_t errNo = 0;
    std::optional<std::string> errstr;

    virtual bool IsSuccess() const { return errNo == 0; }
};

}  // namespace GameCode::Bootstrap
