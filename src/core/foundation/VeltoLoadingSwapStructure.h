#pragma once
// Two slots of T: one in use while the other is being loaded; confirming the load swaps them.
// The positions (0 for the first slot, 1 for the second) let a caller keep parallel data per slot.
//
//     GameCode::Core::VeltoLoadingSwapStructure<Texture*> pages;
//     pages.Loading() = Load(next);
//     pages.ConfirmLoadingAndSwap();      // the loaded page is now Current()
namespace GameCode::Core {

template <typename T>
class VeltoLoadingSwapStructure {
public:
    /// Both slots default; the second slot (position 1) is current, the first is loading.
    VeltoLoadingSwapStructure() = default;

    T& Current() { return usingA ? a : b; }
    const T& Current() const { return usingA ? a : b; }
    void SetCurrent(T value) { Current() = static_cast<T&&>(value); }
    T& Loading() { return usingA ? b : a; }
    const T& Loading() const { return usingA ? b : a; }
    void SetLoading(T value) { Loading() = static_cast<T&&>(value); }
    int CurrentPosition() const { return usingA ? 0 : 1; }
    int LoadingPosition() const { return usingA ? 1 : 0; }
    /// The loaded slot becomes current; the old current slot becomes the next loading slot.
    void ConfirmLoadingAndSwap() { usingA = !usingA; }

private:
    T a{};
    T b{};
    bool usingA = false;
};

}  // namespace GameCode::Core
