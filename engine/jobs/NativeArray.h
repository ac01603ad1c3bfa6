#pragma once
// A fixed-length array with an explicit owner and lifetime, as handed to jobs: made with an
// allocator kind, freed by Dispose (or by its destructor). Indexing is bounds-checked.
//
//     Engine::NativeArray<std::uint8_t> bytes(1024, Engine::Allocator::TempJob);
//     bytes[0] = 42;
//     Consume(bytes.AsSpan());
//     bytes.Dispose();
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>

namespace Engine {

/// How long an allocation is meant to live: one frame, one job's run (a few frames), or until
/// disposed. Recorded for diagnostics; all kinds come from the heap here.
enum class Allocator : std::uint8_t { Temp, TempJob, Persistent };

template <typename T>
class NativeArray {
public:
    NativeArray() = default;
    NativeArray(std::size_t length, Allocator allocator)
        : data_(length > 0 ? std::make_unique<T[]>(length) : nullptr),
          length_(length),
          allocator_(allocator),
          created_(true) {}
    NativeArray(NativeArray&& other) noexcept { *this = std::move(other); }
    NativeArray& operator=(NativeArray&& other) noexcept {
        data_ = std::move(other.data_);
        length_ = std::exchange(other.length_, 0);
        allocator_ = other.allocator_;
        created_ = std::exchange(other.created_, false);
        return *this;
    }
    NativeArray(const NativeArray&) = delete;
    NativeArray& operator=(const NativeArray&) = delete;

    bool IsCreated() const { return created_; }
    std::size_t Length() const { return length_; }
    Allocator AllocatorKind() const { return allocator_; }

    T& operator[](std::size_t index) { return data_[Checked(index)]; }
    const T& operator[](std::size_t index) const { return data_[Checked(index)]; }
    std::span<T> AsSpan() { return {data_.get(), length_}; }
    std::span<const T> AsSpan() const { return {data_.get(), length_}; }

    void Dispose() {
        data_.reset();
        length_ = 0;
        created_ = false;
    }

private:
    std::size_t Checked(std::size_t index) const {
        if (!created_) throw std::logic_error("the native array has been disposed");
        if (index >= length_) throw std::out_of_range("native array index out of range");
        return index;
    }

    std::unique_ptr<T[]> data_;
    std::size_t length_ = 0;
    Allocator allocator_ = Allocator::Temp;
    bool created_ = false;
};

}  // namespace Engine
