#pragma once
// ENet peers from one loopback address that finish the connect handshake and then vanish without
// a word: no packet, no disconnect notice. For the admission test and the admission benchmark.
//
//     Engine::Net::Testing::VanishingPeers wave("127.0.0.2", server.ServerPort(), 8);
//     while (wave.Pump() < 8) StepFrames(1);      // each pump services the socket
//     wave.Vanish();
#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Engine::Net::Testing {

class VanishingPeers {
public:
    VanishingPeers(const std::string& from, std::uint16_t port, int count) {
        ENetAddress bind{};
        ENetAddress server{};
        if (enet_address_set_host_ip(&bind, from.c_str()) != 0 || enet_address_set_host_ip(&server, "127.0.0.1") != 0) {
            return;
        }
        server.port = port;
        host_ = enet_host_create(&bind, static_cast<std::size_t>(count), 1, 0, 0);
        if (host_ == nullptr) return;
        for (int i = 0; i < count; ++i) enet_host_connect(host_, &server, 1, 0);
    }
    ~VanishingPeers() { Vanish(); }
    VanishingPeers(const VanishingPeers&) = delete;
    VanishingPeers& operator=(const VanishingPeers&) = delete;

    bool Ok() const { return host_ != nullptr; }
    /// Services the socket; the peers connected so far.
    int Pump() {
        ENetEvent event;
        while (host_ != nullptr && enet_host_service(host_, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) ++connected_;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
        return connected_;
    }
    void Vanish() {
        if (host_ != nullptr) enet_host_destroy(host_);  // resets its peers without telling the server
        host_ = nullptr;
    }

private:
    int connected_ = 0;
    ENetHost* host_ = nullptr;
};

}  // namespace Engine::Net::Testing
