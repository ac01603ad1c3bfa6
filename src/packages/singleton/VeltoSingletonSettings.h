#pragma once
// The process-wide role flag that the singleton gate reads. Written only by the access point
// when it marks the process as server or client.
namespace VorirUvazu::Singleton {

class VeltoSingletonSettings {
public:
    /// This process is the dedicated server.
    static inline bool AsServer = false;
};

}  // namespace VorirUvazu::Singleton
