#pragma once
// Remote calls: members of a NetworkBehaviour that run a handler on the other side. Each registers
// with its behaviour when constructed, so calls are numbered from 0 in declaration order (all
// three kinds share the count); that number is the call's wire identifier. Every call travels on
// the reliable ordered channel; arguments are written in order, each in its ValueCodec.
//
//     ServerCall<std::int32_t> requestHug{this, [this](std::int32_t target, NetworkConnection sender) { ... }};
//     TargetCall<std::int32_t> offer{this, [this](std::int32_t from) { ... }};
//     ObserversCall<> wave{this, [this] { ... }, {.excludeOwner = true}};
//     requestHug.Send(7);          // client, from the owner's copy
//     offer.Send(connection, 3);   // server, to one observing connection
//     wave.Send();                 // server, to every observer (here: but the owner)
//
// Gates. A server call is sent only from a copy whose client side is initialised and, when it
// requires ownership (the default), only from the owner's copy; the server runs it only when the
// sending connection (taken from the server's own connection table, never from the message) owns
// the object. Target and observers calls are sent only while the server side is initialised; a
// target call only to a connection that observes the object. Receivers run a call only while
// their side of the object is initialised. A refused send logs the standard warning.
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>

#include "engine/net/NetworkConnection.h"
#include "engine/net/PacketReader.h"
#include "engine/net/PacketWriter.h"
#include "engine/net/ValueCodec.h"

namespace Engine::Net {

class NetworkBehaviour;

enum class CallKind : std::uint8_t { Server, Target, Observers };

struct CallSettings {
    /// Server calls: run only when the sender owns the object (and sent only by the owner).
    bool requireOwnership = true;
    /// Observers calls: not sent to the object's owner.
    bool excludeOwner = false;
};

class RemoteCallBase {
public:
    /// A decoded call, ready to run with the sender's connection.
    using Invocation = std::function<void(const NetworkConnection& sender)>;

    RemoteCallBase(const RemoteCallBase&) = delete;
    RemoteCallBase& operator=(const RemoteCallBase&) = delete;
    virtual ~RemoteCallBase() = default;

    /// Wire identifier: position among the behaviour's remote calls.
    std::uint8_t Number() const { return number_; }
    CallKind Kind() const { return kind_; }
    const CallSettings& Settings() const { return settings_; }
    NetworkBehaviour& Behaviour() const { return *behaviour_; }

    /// Decodes the arguments, which must fill the reader exactly; empty when they do not.
    virtual Invocation Decode(PacketReader& reader) const = 0;

protected:
    RemoteCallBase(NetworkBehaviour* behaviour, CallKind kind, CallSettings settings);

    using ArgumentWriter = std::function<void(PacketWriter&)>;
    bool SendToServer(const ArgumentWriter& write) const;
    bool SendToTarget(const NetworkConnection& target, const ArgumentWriter& write) const;
    bool SendToObservers(const ArgumentWriter& write) const;

    template <typename... Args>
    static bool DecodeArguments(PacketReader& reader, std::tuple<Args...>& arguments) {
        const bool ok = std::apply(
            [&](Args&... each) { return (ValueCodec<Args>::Read(reader, each) && ... && true); }, arguments);
        return ok && reader.Ok() && reader.AtEnd();
    }

private:
    NetworkBehaviour* behaviour_;
    CallKind kind_;
    CallSettings settings_;
    std::uint8_t number_ = 0;
};

template <typename... Args>
class ServerCall : public RemoteCallBase {
public:
    /// The arguments, then the sending connection (from the server's connection table).
    using Handler = std::function<void(const Args&..., const NetworkConnection& sender)>;

    ServerCall(NetworkBehaviour* behaviour, Handler handler, CallSettings settings = {})
        : RemoteCallBase(behaviour, CallKind::Server, settings), handler_(std::move(handler)) {}

    /// False when the gates refuse (logged) or the call does not fit in a packet.
    bool Send(const Args&... args) const {
        return SendToServer([&](PacketWriter& writer) { (ValueCodec<Args>::Write(writer, args), ...); });
    }

    Invocation Decode(PacketReader& reader) const override {
        std::tuple<Args...> arguments;
        if (!DecodeArguments(reader, arguments)) return {};
        return [this, arguments = std::move(arguments)](const NetworkConnection& sender) {
            std::apply([&](const Args&... each) { handler_(each..., sender); }, arguments);
        };
    }

private:
    Handler handler_;
};

template <typename... Args>
class TargetCall : public RemoteCallBase {
public:
    using Handler = std::function<void(const Args&...)>;

    TargetCall(NetworkBehaviour* behaviour, Handler handler, CallSettings settings = {})
        : RemoteCallBase(behaviour, CallKind::Target, settings), handler_(std::move(handler)) {}

    bool Send(const NetworkConnection& target, const Args&... args) const {
        return SendToTarget(target, [&](PacketWriter& writer) { (ValueCodec<Args>::Write(writer, args), ...); });
    }

    Invocation Decode(PacketReader& reader) const override {
        std::tuple<Args...> arguments;
        if (!DecodeArguments(reader, arguments)) return {};
        return [this, arguments = std::move(arguments)](const NetworkConnection&) { std::apply(handler_, arguments); };
    }

private:
    Handler handler_;
};

template <typename... Args>
class ObserversCall : public RemoteCallBase {
public:
    using Handler = std::function<void(const Args&...)>;

    ObserversCall(NetworkBehaviour* behaviour, Handler handler, CallSettings settings = {})
        : RemoteCallBase(behaviour, CallKind::Observers, settings), handler_(std::move(handler)) {}

    bool Send(const Args&... args) const {
        return SendToObservers([&](PacketWriter& writer) { (ValueCodec<Args>::Write(writer, args), ...); });
    }

    Invocation Decode(PacketReader& reader) const override {
        std::tuple<Args...> arguments;
        if (!DecodeArguments(reader, arguments)) return {};
        return [this, arguments = std::move(arguments)](const NetworkConnection&) { std::apply(handler_, arguments); };
    }

private:
    Handler handler_;
};

}  // namespace Engine::Net
