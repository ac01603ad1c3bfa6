#pragma once
// Message delivery by method name to a named scene object, with one text argument, on the main
// thread. Any thread may post; the frame loop delivers posted messages at the start of the next
// frame, in posting order, to the components of the first active object with that name that
// registered a handler for the method (Component::AddMessageHandler).
//
//     Engine::Messages::Post("[FJW SDK Manager]", "OnLoginCallback", payload);   // any thread
//     Engine::Messages::Send("[FJW SDK Manager]", "OnPageShow", "");             // main thread, now
#include <string>
#include <string_view>

namespace Engine {

class Messages {
public:
    static void Post(std::string objectName, std::string method, std::string text);
    /// Delivers now; false (with a warning) when no active object of that name handles the method.
    static bool Send(std::string_view objectName, std::string_view method, std::string_view text);
    /// Delivers everything posted so far; the frame loop calls this at frame start.
    static void DeliverPosted();
    static void DiscardPosted();
};

}  // namespace Engine
