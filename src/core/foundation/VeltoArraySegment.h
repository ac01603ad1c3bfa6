#pragma once
// A fixed-size window on an array that can advance its start. A value of one array view and two
// ints: copying and advancing allocate nothing, and the segment owns nothing (the array belongs
// to whoever made it). Through its list members it behaves as a read-only-size list: elements can
// be written, nothing can be added or removed.
//
//     std::vector<int> data{1, 2, 3, 4, 5};
//     GameCode::Core::VeltoArraySegment<int> rest(data, 1, 4);   // 2 3 4 5
//     rest.IncrementPos(2);                                       // 4 5
//     for (int v : rest) Use(v);
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/core/Errors.h"
#include "src/core/foundation/VeltoArgumentErrors.h"

namespace GameCode::Core {

template <typename T>
class VeltoArraySegment {
public:
    class ArraySegmentEnumerator;

    /// A default segment: no array, offset 0, count 0.
    VeltoArraySegment() = default;
    /// The whole array; a null array throws ArgumentNullError("array").
    explicit VeltoArraySegment(std::vector<std::remove_const_t<T>>* array) {
        if (array == nullptr) throw ArgumentNullError("array");
        _array = std::span<T>(*array);
        _count = static_cast<int>(_array.size());
    }
    /// The whole array.
    explicit VeltoArraySegment(std::span<T> array) : _array(array), _count(static_cast<int>(array.size())) {}
    /// Stores the three values without any test; the caller keeps the segment inside the array.
    VeltoArraySegment(std::span<T> array, int offset, int count) : _array(array), _offset(offset), _count(count) {}

    /// The whole array viewed (not only the segment); empty for a default segment.
    std::span<T> Array() const { return _array; }
    int Offset() const { return _offset; }
    int Count() const { return _count; }

    /// The array element at Offset + index. Not tested against the segment, only against the
    /// array's own bounds (IndexOutOfRangeError outside them).
    T& operator[](int index) const {
        const std::int64_t at = static_cast<std::int64_t>(_offset) + index;
        if (at < 0 || at >= static_cast<std::int64_t>(_array.size())) throw IndexOutOfRangeError();
        return _array[static_cast<std::size_t>(at)];
    }
    /// Offset += pos and Count -= pos, with no test.
    void IncrementPos(int pos) {
        _offset = WrappingAdd(_offset, pos);
        _count = WrappingAdd(_count, -static_cast<std::int64_t>(pos));
    }
    /// No array, or a count of 0 (a negative count is not empty).
    bool IsNullOrEmpty() const { return _array.data() == nullptr || _count == 0; }
    /// The segment's elements (same storage). Empty for a default segment; a segment that does
    /// not lie inside its array throws ArgumentOutOfRangeError.
    std::span<T> AsSpan() const {
        if (_array.data() == nullptr && _offset == 0 && _count == 0) return {};
        if (!LiesInsideArray()) throw ArgumentOutOfRangeError("");
        return _array.subspan(static_cast<std::size_t>(_offset), static_cast<std::size_t>(_count));
    }

    /// Same array (identity, not contents), same offset, same count.
    bool Equals(const VeltoArraySegment& obj) const {
        return _array.data() == obj._array.data() && _array.size() == obj._array.size() &&
               _offset == obj._offset && _count == obj._count;
    }
    /// False for anything that is not a segment of the same element type.
    template <typename Other>
    bool Equals(const Other&) const {
        return false;
    }
    bool operator==(const VeltoArraySegment& other) const { return Equals(other); }
    /// 0 without an array; otherwise Offset ^ Count ^ the array's identity hash.
    int GetHashCode() const {
        if (_array.data() == nullptr) return 0;
        const auto address = reinterpret_cast<std::uintptr_t>(_array.data());
        const int identity = static_cast<int>(static_cast<std::uint32_t>(address ^ (address >> 32)));
        return _offset ^ _count ^ identity;
    }

    // List members: checked against the segment.

    /// The element at index of the segment; index outside 0 .. Count - 1 throws
    /// ArgumentOutOfRangeError("index").
    T& At(int index) const {
        if (index < 0 || index >= _count) throw ArgumentOutOfRangeError("index");
        return (*this)[index];
    }
    /// Index within the segment of the first equal element, or -1.
    int IndexOf(const T& item) const {
        const std::span<T> items = AsSpan();
        const auto found = std::find(items.begin(), items.end(), item);
        return found == items.end() ? -1 : static_cast<int>(found - items.begin());
    }
    bool Contains(const T& item) const { return IndexOf(item) >= 0; }
    /// Copies the segment's elements into array from arrayIndex on; they must fit.
    void CopyTo(std::span<std::remove_const_t<T>> array, int arrayIndex) const {
        const std::span<T> items = AsSpan();
        if (arrayIndex < 0 || static_cast<std::size_t>(arrayIndex) > array.size() ||
            array.size() - static_cast<std::size_t>(arrayIndex) < items.size()) {
            throw ArgumentOutOfRangeError("arrayIndex");
        }
        std::copy(items.begin(), items.end(), array.begin() + arrayIndex);
    }
    bool IsReadOnly() const { return true; }
    [[noreturn]] void Insert(int, const T&) const { ThrowFixedSize(); }
    [[noreturn]] void RemoveAt(int) const { ThrowFixedSize(); }
    [[noreturn]] void Add(const T&) const { ThrowFixedSize(); }
    [[noreturn]] void Clear() const { ThrowFixedSize(); }
    [[noreturn]] bool Remove(const T&) const { ThrowFixedSize(); }
    ArraySegmentEnumerator GetEnumerator() const { return ArraySegmentEnumerator(*this); }

    /// Range-for over the segment's elements (as AsSpan).
    T* begin() const { return AsSpan().data(); }
    T* end() const {
        const std::span<T> items = AsSpan();
        return items.data() + items.size();
    }

private:
    static int WrappingAdd(int a, std::int64_t b) {
        return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int64_t>(a) + b));
    }
    bool LiesInsideArray() const {
        return _offset >= 0 && _count >= 0 &&
               static_cast<std::int64_t>(_offset) + _count <= static_cast<std::int64_t>(_array.size());
    }
    [[noreturn]] static void ThrowFixedSize() { throw Engine::NotSupported("Collection was of a fixed size."); }

    std::span<T> _array;
    int _offset = 0;
    int _count = 0;
};

/// Steps through a segment's elements: MoveNext, then Current, until MoveNext answers false.
template <typename T>
class VeltoArraySegment<T>::ArraySegmentEnumerator {
public:
    explicit ArraySegmentEnumerator(const VeltoArraySegment& segment)
        : _array(segment._array),
          _start(segment._offset),
          _end(static_cast<std::int64_t>(segment._offset) + segment._count),
          _current(static_cast<std::int64_t>(segment._offset) - 1) {}

    bool MoveNext() {
        if (_current >= _end) return false;
        ++_current;
        return _current < _end;
    }
    /// The current element. Before the first MoveNext (or after Reset) throws
    /// InvalidOperation("InvalidOperation_EnumNotStarted"); past the end
    /// InvalidOperation("InvalidOperation_EnumEnded").
    T& Current() const {
        if (_current < _start) throw Engine::InvalidOperation("InvalidOperation_EnumNotStarted");
        if (_current >= _end) throw Engine::InvalidOperation("InvalidOperation_EnumEnded");
        if (_current < 0 || _current >= static_cast<std::int64_t>(_array.size())) throw IndexOutOfRangeError();
        return _array[static_cast<std::size_t>(_current)];
    }
    void Reset() { _current = static_cast<std::int64_t>(_start) - 1; }
    void Dispose() {}

private:
    std::span<T> _array;
    int _start;
    std::int64_t _end;
    std::int64_t _current;
};

template <typename T>
VeltoArraySegment(std::vector<T>*) -> VeltoArraySegment<T>;
template <typename T>
VeltoArraySegment(std::vector<T>&) -> VeltoArraySegment<T>;
template <typename T>
VeltoArraySegment(std::vector<T>&, int, int) -> VeltoArraySegment<T>;

}  // namespace GameCode::Core
