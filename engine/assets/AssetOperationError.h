#pragma once
// The error a throwing wait raises for an asset operation that failed or was released while it
// was awaited; the message is the operation's failure message.
//
//     try { auto menu = co_await Engine::ResultAsync(load); }
//     catch (const Engine::AssetOperationError& e) { Engine::Log::Exception(e); }
#include <stdexcept>

namespace Engine {

class AssetOperationError : public std::runtime_error {
public:
    static constexpr const char* kReleased = "The operation was released";
    using std::runtime_error::runtime_error;
};

}  // namespace Engine
