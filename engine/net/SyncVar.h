#pragma once
// Synchronised variables: members of a NetworkBehaviour that the server writes and the clients
// read. Each registers with its behaviour when constructed, so members are numbered from 0 in
// declaration order; that number is the variable's wire identifier.
//
//     class Door : public Engine::Net::NetworkBehaviour {
//     public:
//         SyncVar<DoorState> state{this, DoorState::Closed};                       // #0
//         SyncVar<std::string> secret{this, "", {.read = ReadPermission::OwnerOnly}};  // #1
//         SyncList<std::uint32_t> keys{this};                                       // #2
//     };
//     door.state.OnChange.Add([](DoorState was, DoorState now, bool asServer) { ... }, this);
//     door.state.SetValue(DoorState::Open);    // server; reaches observers at the next send tick
//
// Hook timing. On the server the hook runs inside SetValue (asServer true); on a host it then
// runs again for the host's client (asServer false) when that client may read the variable. On a
// client, the values of one change message are applied one at a time in the server's write order
// and each hook runs right after its own value, before the next value is applied: a hook sees the
// values written before it in that tick, not those written after it. The values that arrive with
// a spawn are all applied before the behaviours' OnStartClient; their hooks, for each value that
// differs from the initial one, run after every OnStartClient of the object (old = initial value).
// Hooks run only on a change: a value that arrives equal to the one held runs none.
#include <concepts>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Log.h"
#include "engine/net/PacketReader.h"
#include "engine/net/PacketWriter.h"
#include "engine/net/ValueCodec.h"

namespace Engine::Net {

class NetworkBehaviour;

enum class ReadPermission : std::uint8_t {
    Observers,  ///< every connection that observes the object
    OwnerOnly,  ///< only the owner's connection (and the server)
};

struct SyncSettings {
    ReadPermission read = ReadPermission::Observers;
};

/// What the layer needs of any synchronised member, whatever its kind.
class SyncBase {
public:
    SyncBase(const SyncBase&) = delete;
    SyncBase& operator=(const SyncBase&) = delete;
    virtual ~SyncBase() = default;

    /// Wire identifier: position among the behaviour's synchronised members.
    std::uint8_t Index() const { return index_; }
    const SyncSettings& Settings() const { return settings_; }
    NetworkBehaviour& Behaviour() const { return *behaviour_; }

    // For the layer.
    virtual void WriteValue(PacketWriter& writer) const = 0;
    /// Decodes one value and applies it as a client; runs the hook when runHook. False when the
    /// bytes do not decode (nothing is applied then).
    virtual bool ReadValue(PacketReader& reader, bool runHook) = 0;
    /// After a spawn: runs the client hook with (initial, current) when they differ.
    virtual void RunInitialHook() = 0;

protected:
    SyncBase(NetworkBehaviour* behaviour, SyncSettings settings);

    enum class WriteMode : std::uint8_t {
        SetUp,    ///< not spawned: the value is set, nothing is sent and no hook runs
        Server,   ///< spawned on the server: hooks run and the change is sent
        Refused,  ///< a client-only copy: nothing changes (logged)
    };
    WriteMode CurrentWriteMode() const;
    /// Records the write for the next send tick.
    void NoteServerWrite();
    /// True on a host whose own client has this object and may read this member.
    bool HostClientReads() const;

private:
    friend class NetworkObject;
    friend class NetworkManager;

    NetworkBehaviour* behaviour_;
    SyncSettings settings_;
    std::uint8_t index_ = 0;
    std::uint64_t lastWrite_ = 0;  ///< the object's write stamp of the latest write
    bool changed_ = false;         ///< listed in the object's changes of this tick
};

/// Runs an event with exceptions logged, so one faulty hook cannot stop a packet's processing.
template <typename... Args>
void InvokeLogged(const Event<Args...>& event, const Args&... args) {
    try {
        event.Invoke(args...);
    } catch (...) {
        Log::CurrentException();
    }
}

template <typename T>
class SyncVar : public SyncBase {
public:
    /// (old value, new value, asServer).
    using ChangeEvent = Event<const T&, const T&, bool>;

    explicit SyncVar(NetworkBehaviour* behaviour, T initial = T{}, SyncSettings settings = {})
        : SyncBase(behaviour, settings), initial_(initial), value_(initial), previous_(std::move(initial)) {}
    SyncVar(NetworkBehaviour* behaviour, SyncSettings settings) : SyncVar(behaviour, T{}, settings) {}

    const T& Value() const { return value_; }
    operator const T&() const { return value_; }
    /// The value before the latest change (the initial value before any).
    const T& PreviousValue() const { return previous_; }
    const T& InitialValue() const { return initial_; }

    /// Server: sets the value, runs the hooks and sends it at the next tick. Before the object is
    /// spawned it only sets the value (no hooks). A client-only copy refuses with a warning.
    void SetValue(T value) {
        const WriteMode mode = CurrentWriteMode();
        if (mode == WriteMode::Refused) return;
        if constexpr (std::equality_comparable<T>) {
            if (value == value_) return;
        }
        previous_ = std::exchange(value_, std::move(value));
        if (mode == WriteMode::SetUp) return;
        NoteServerWrite();
        InvokeLogged<const T&, const T&, bool>(OnChange, previous_, value_, true);
        if (HostClientReads()) InvokeLogged<const T&, const T&, bool>(OnChange, previous_, value_, false);
    }
    SyncVar& operator=(T value) {
        SetValue(std::move(value));
        return *this;
    }

    /// The interpolation hook of kinds that offer an interpolated read: the value between
    /// previous and current at percent. The default has no interpolation: current from percent 1,
    /// previous below.
    virtual T Interpolate(const T& previous, const T& current, float percent) const {
        return percent >= 1.0f ? current : previous;
    }
    /// Interpolate(PreviousValue(), Value(), percent).
    T InterpolatedValue(float percent) const { return Interpolate(previous_, value_, percent); }

    ChangeEvent OnChange;

    void WriteValue(PacketWriter& writer) const override { ValueCodec<T>::Write(writer, value_); }
    bool ReadValue(PacketReader& reader, bool runHook) override {
        T incoming{};
        if (!ValueCodec<T>::Read(reader, incoming)) return false;
        // A value written and written back within one tick, or sent again to a returning owner,
        // arrives unchanged: that is no change, and hooks run only on a change.
        if constexpr (std::equality_comparable<T>) {
            if (incoming == value_) return true;
        }
        previous_ = std::exchange(value_, std::move(incoming));
        if (runHook) InvokeLogged<const T&, const T&, bool>(OnChange, previous_, value_, false);
        return true;
    }
    void RunInitialHook() override {
        if constexpr (std::equality_comparable<T>) {
            if (value_ == initial_) return;
        }
        InvokeLogged<const T&, const T&, bool>(OnChange, initial_, value_, false);
    }

protected:
    /// For list kinds: changes the value in place, then writes it as SetValue does.
    template <typename Edit>
    void EditValue(Edit&& edit) {
        T copy = value_;
        edit(copy);
        SetValue(std::move(copy));
    }

private:
    const T initial_;
    T value_;
    T previous_;
};

/// A synchronised list. A change sends the whole list; the hook gets (old list, new list,
/// asServer), as for any variable.
template <typename T>
class SyncList : public SyncVar<std::vector<T>> {
public:
    explicit SyncList(NetworkBehaviour* behaviour, SyncSettings settings = {})
        : SyncVar<std::vector<T>>(behaviour, std::vector<T>{}, settings) {}

    std::size_t Count() const { return this->Value().size(); }
    const T& operator[](std::size_t index) const { return this->Value().at(index); }
    void Add(T item) {
        this->EditValue([&](std::vector<T>& list) { list.push_back(std::move(item)); });
    }
    void Insert(std::size_t index, T item) {
        if (index > Count()) throw std::out_of_range("SyncList::Insert index");
        this->EditValue([&](std::vector<T>& list) { list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(item)); });
    }
    void Set(std::size_t index, T item) {
        if (index >= Count()) throw std::out_of_range("SyncList::Set index");
        this->EditValue([&](std::vector<T>& list) { list[index] = std::move(item); });
    }
    void RemoveAt(std::size_t index) {
        if (index >= Count()) throw std::out_of_range("SyncList::RemoveAt index");
        this->EditValue([&](std::vector<T>& list) { list.erase(list.begin() + static_cast<std::ptrdiff_t>(index)); });
    }
    void Clear() {
        this->EditValue([](std::vector<T>& list) { list.clear(); });
    }
};

}  // namespace Engine::Net
