// Number formatting, the global string builder and pooled lists against their standard-library
// and fmt counterparts, each with its heap allocations per operation.
//   build/release/bin/velto_core_bench
//
// Allocations are counted by replacing the global operator new in this binary. The counter is
// per thread, so that the threaded runs neither contend on it nor count each other's allocations.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "src/core/foundation/GlobalStringBuilder.h"
#include "src/core/foundation/NumberCharArray.h"
#include "src/core/foundation/VeltoAutoDisposeList.h"

// GCC pairs the replaced operators with malloc/free only after inlining and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Grows with each allocation and is not lowered by a free, so a reading means something only as
// the difference between two points on the same thread.
thread_local std::uint64_t threadAllocations = 0;
}  // namespace

// A request for zero bytes becomes one byte, because malloc(0) may return null while operator new
// must return a distinct non-null pointer.
void* operator new(std::size_t size) {
    ++threadAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the scalar form, which does the counting, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
// Reports failure by returning null instead of throwing, as callers of the nothrow form expect.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++threadAllocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The replaced forms of new take their memory from malloc, so these deletes must hand it back to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using GameCode::Core::GlobalStringBuilder;
using GameCode::Core::NumberCharArray;
using GameCode::Core::VeltoAutoDisposeList;

/// Reports this thread's allocations per iteration of the timed loop (averaged over threads).
class AllocationMeter {
public:
    // Takes the starting count here, so construct the meter after all setup and directly before
    // the timed loop; anything allocated earlier is left out.
    explicit AllocationMeter(benchmark::State& state) : state_(state), before_(threadAllocations) {}
    // Runs when the benchmark function returns, after the loop has fixed the iteration count. The
    // right side of the assignment is evaluated first, so the allocations made by inserting the
    // counter are not in the figure. With kAvgThreads, eight threads at one allocation each report
    // 1, not 8.
    ~AllocationMeter() {
        state_.counters["allocs/op"] = benchmark::Counter(
            static_cast<double>(threadAllocations - before_) / static_cast<double>(state_.iterations()),
            benchmark::Counter::kAvgThreads);
    }

private:
    benchmark::State& state_;
    std::uint64_t before_;
};

// Integers of every length, both signs, the extremes included.
const std::array<std::int32_t, 256>& Integers() {
    // Built once, on the first call. Benchmarks call this before creating their meter, which keeps
    // the construction out of the measurement.
    static const std::array<std::int32_t, 256> values = [] {
        std::array<std::int32_t, 256> out{};
        // A xorshift generator with a fixed seed, so every run formats the same values. The seed
        // must not be zero, since the shifts and xors would then yield zero forever.
        std::uint32_t x = 2463534242u;
        for (std::size_t i = 0; i < out.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const int digits = static_cast<int>(i % 10) + 1;
            // Needs 64 bits: at ten digits the limit is 10000000000, which does not fit in 32.
            std::int64_t limit = 1;
            for (int d = 0; d < digits; ++d) limit *= 10;
            // For i = 4 there are five digits and the limit is 100000, so the value lies between 0
            // and 99999 and may turn out shorter.
            std::int64_t value = static_cast<std::int64_t>(x % static_cast<std::uint64_t>(limit));
            if (i % 3 == 0) value = -value;
            // Ten-digit entries can exceed the int32 range and wrap here: 3000000000 becomes
            // -1294967296.
            out[i] = static_cast<std::int32_t>(value);
        }
        // Set after the loop, which would otherwise overwrite both entries.
        out[0] = INT32_MIN;
        out[1] = INT32_MAX;
        return out;
    }();
    return values;
}

// Floats as a game shows them: prices, distances, ratios.
const std::array<float, 256>& Floats() {
    static const std::array<float, 256> values = [] {
        std::array<float, 256> out{};
        std::uint32_t x = 88172645u;
        for (std::size_t i = 0; i < out.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Runs through the powers of two from 1 to 524288, so magnitudes stay below 524288.
            const float scale = static_cast<float>(1u << (i % 20));
            // With i = 4 and a remainder of 25000 this gives 0.25 * 16 * -1 = -4.
            out[i] = static_cast<float>(x % 100000u) / 100000.0f * scale * ((i % 4 == 0) ? -1.0f : 1.0f);
        }
        return out;
    }();
    return values;
}

void BM_NumberCharArraySetComma(benchmark::State& state) {
    NumberCharArray numbers(64);
    const auto& values = Integers();
    std::size_t i = 0;
    AllocationMeter meter(state);
    for (auto _ : state) {
        // The mask wraps the index without a division; it works because the table has 256 entries,
        // a power of two.
        numbers.Set(values[i++ & 255], true);
        benchmark::DoNotOptimize(numbers.View().data());
    }
}
BENCHMARK(BM_NumberCharArraySetComma);

void BM_NumberCharArraySetPlain(benchmark::State& state) {
    NumberCharArray numbers(64);
    const auto& values = Integers();
    std::size_t i = 0;
    AllocationMeter meter(state);
    for (auto _ : state) {
        // Differs from the comma benchmark in this flag alone, so the gap between the two times is
        // what the flag costs.
        numbers.Set(values[i++ & 255], false);
        benchmark::DoNotOptimize(numbers.View().data());
    }
}
BENCHMARK(BM_NumberCharArraySetPlain);

void BM_StdToCharsInt(benchmark::State& state) {
    // The longest input, -2147483648, takes 11 characters and to_chars adds no terminator, so the
    // conversion always fits.
    char buffer[16];
    const auto& values = Integers();
    std::size_t i = 0;
    AllocationMeter meter(state);
    for (auto _ : state) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, values[i++ & 255]);
        benchmark::DoNotOptimize(result.ptr);
        // The line above exposes just the end pointer; this makes the compiler treat the buffer as
        // read, so the digit writes cannot be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdToCharsInt);

void BM_FmtFormatInt(benchmark::State& state) {
    const auto& values = Integers();
    std::size_t i = 0;
    AllocationMeter meter(state);
    for (auto _ : state) {
        // format_int holds its digits inside the object, so a new one per iteration needs no heap.
        fmt::format_int text(values[i++ & 255]);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_FmtFormatInt);

void BM_NumberCharArraySetFloatPrecision2(benchmark::State& state) {
    NumberCharArray numbers(64);
    numbers.SetFloat(1.0f, false, 2);  // warm-up: the buffer grows once to the float room
    const auto& values = Floats();
    std::size_t i = 0;
    AllocationMeter meter(state);
    for (auto _ : state) {
        numbers.SetFloat(values[i++ & 255], false, 2);
        benchmark::DoNotOptimize(numbers.View().data());
    }
}
BENCHMARK(BM_NumberCharArraySetFloatPrecision2);

void BM_SnprintfFloatPrecision2(benchmark::State& state) {
    char buffer[64];
    const auto& values = Floats();
    std::size_t i = 0;
    AllocationMeter meter(state);
    for (auto _ : state) {
        // Parsing the format string on every call is part of the measured cost.
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(values[i++ & 255])));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SnprintfFloatPrecision2);

void BM_StdToCharsFloatPrecision2(benchmark::State& state) {
    char buffer[64];
    const auto& values = Floats();
    std::size_t i = 0;
    AllocationMeter meter(state);
    for (auto _ : state) {
        // Fixed notation with precision 2 matches the two decimals of the snprintf run, but
        // without a format string or locale.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, values[i++ & 255], std::chars_format::fixed, 2);
        benchmark::DoNotOptimize(result.ptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdToCharsFloatPrecision2);

// "<color=#ff0000>1.2M</color>" and its neighbours.
constexpr std::uint64_t kBigNumbers[4] = {1234567, 2345678, 31000000, 1500000000};

// The builder is shared state, so it has to be cleared first or each text would follow the
// previous one.
void ComposeWithGlobalStringBuilder(std::uint64_t value) {
    GlobalStringBuilder::Clear();
    GlobalStringBuilder::BeginColor("ff0000");
    GlobalStringBuilder::AppendBigNumber(value);
    GlobalStringBuilder::EndColor();
}

void BM_GlobalStringBuilderColorBigNumberView(benchmark::State& state) {
    ComposeWithGlobalStringBuilder(kBigNumbers[0]);  // warm-up: the builder reaches its capacity
    benchmark::DoNotOptimize(GlobalStringBuilder::ToStringView());
    std::size_t i = 0;
    AllocationMeter meter(state);
    for (auto _ : state) {
        ComposeWithGlobalStringBuilder(kBigNumbers[i++ & 3]);
        benchmark::DoNotOptimize(GlobalStringBuilder::ToStringView().data());
    }
}
BENCHMARK(BM_GlobalStringBuilderColorBigNumberView);

void BM_GlobalStringBuilderColorBigNumberString(benchmark::State& state) {
    ComposeWithGlobalStringBuilder(kBigNumbers[0]);
    benchmark::DoNotOptimize(GlobalStringBuilder::ToString());
    std::size_t i = 0;
    AllocationMeter meter(state);
    for (auto _ : state) {
        ComposeWithGlobalStringBuilder(kBigNumbers[i++ & 3]);
        // The copy is made and destroyed inside the loop. The text is 27 characters for 1.2M, more
        // than std::string usually stores inline, so the heap allocation shows up in the counter.
        std::string text = GlobalStringBuilder::ToString();
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_GlobalStringBuilderColorBigNumberString);

// The same text with std::string and fmt: the suffix scaled by hand.
std::string ComposeWithFmt(std::uint64_t value) {
    static constexpr const char* kSuffixes[] = {"", "K", "M", "B", "T", "P", "E"};
    double scaled = static_cast<double>(value);
    int row = 0;
    // 1234567 is divided twice, giving 1.234567 and row 2, the M suffix. The row limit keeps the
    // index inside the table of seven suffixes.
    while (scaled >= 1000.0 && row < 6) {
        scaled /= 1000.0;
        ++row;
    }
    // Cuts to one decimal instead of rounding: 2.345678 becomes 23, then 2.3. Rounding could turn
    // 999999 into 1000K, where this gives 999.9K.
    const double tenths = static_cast<double>(static_cast<std::uint64_t>(scaled * 10.0)) / 10.0;
    return fmt::format("<color=#{}>{}{}</color>", "ff0000", tenths, kSuffixes[row]);
}

void BM_StdStringFmtColorBigNumber(benchmark::State& state) {
    std::size_t i = 0;
    AllocationMeter meter(state);
    for (auto _ : state) {
        std::string text = ComposeWithFmt(kBigNumbers[i++ & 3]);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_StdStringFmtColorBigNumber);

void BM_FmtMemoryBufferColorBigNumber(benchmark::State& state) {
    static constexpr const char* kSuffixes[] = {"", "K", "M", "B", "T", "P", "E"};
    // Lives outside the loop and has inline storage far larger than these texts, so formatting
    // stays off the heap.
    fmt::memory_buffer buffer;
    std::size_t i = 0;
    AllocationMeter meter(state);
    for (auto _ : state) {
        // Resets the length but keeps the storage; without it the texts would pile up and the
        // buffer would grow.
        buffer.clear();
        // The scaling is repeated here because ComposeWithFmt returns a std::string, whose
        // allocation would hide what the buffer saves.
        double scaled = static_cast<double>(kBigNumbers[i++ & 3]);
        int row = 0;
        while (scaled >= 1000.0 && row < 6) {
            scaled /= 1000.0;
            ++row;
        }
        const double tenths = static_cast<double>(static_cast<std::uint64_t>(scaled * 10.0)) / 10.0;
        fmt::format_to(std::back_inserter(buffer), "<color=#{}>{}{}</color>", "ff0000", tenths, kSuffixes[row]);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_FmtMemoryBufferColorBigNumber);

constexpr int kListElements = 16;

void BM_AutoDisposeListGetDispose(benchmark::State& state) {
    using List = VeltoAutoDisposeList<int>;
    { auto warm = List::Get(); }  // steady state: this thread's wrapper exists
    AllocationMeter meter(state);
    for (auto _ : state) {
        // The handle leaves scope at the end of each iteration, so giving the list back is timed
        // along with getting it.
        auto list = List::Get();
        for (int i = 0; i < kListElements; ++i) list->Add(i);
        benchmark::DoNotOptimize(list->GetInternalList().data());
    }
}
// Registers a single-threaded and an eight-thread run; wall-clock time is used so that waiting
// between threads counts too.
BENCHMARK(BM_AutoDisposeListGetDispose)->Threads(1)->Threads(8)->UseRealTime();

void BM_FreshVectorReserve64(benchmark::State& state) {
    AllocationMeter meter(state);
    for (auto _ : state) {
        std::vector<int> list;
        // One allocation covers all 16 elements, so push_back never reallocates and the vector's
        // cost is one allocation and one free per iteration.
        list.reserve(64);
        for (int i = 0; i < kListElements; ++i) list.push_back(i);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_FreshVectorReserve64)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    Engine::Log::SetConsoleEnabled(false);
    // Removes the flags it recognises from argv, so whatever remains is unknown and ends the
    // program with 1 before any benchmark runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
