/*
 * Tests a segment that views part of an array through an offset and a count, without copying
 * elements, so writes through it land in the array itself. Building a segment or moving its start
 * does not check that it fits; a bad range only shows up when a span, search or copy is requested.
 * Positions passed in and returned are relative to the segment's start. Enumeration is a separate
 * object with a state before the first element and one after the last.
 */
#include "src/core/foundation/VeltoArraySegment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GameCode::Core {
namespace {

TEST(VeltoArraySegmentTest, DefaultSegmentIsNullOrEmptyHashesToZeroAndEqualsAnother) {
    // A default segment has no array, yet reading it as a span gives an empty one and searching it
    // gives -1 instead of a failure.
    VeltoArraySegment<int> a;
    VeltoArraySegment<int> b;
    EXPECT_TRUE(a.IsNullOrEmpty());
    EXPECT_EQ(a.GetHashCode(), 0);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.AsSpan().empty());
    EXPECT_EQ(a.IndexOf(1), -1);
}

TEST(VeltoArraySegmentTest, NullArrayThrowsArgumentNullNamingArray) {
    // Written as try and catch because the name carried by the error is checked as well as its
    // type.
    try {
        VeltoArraySegment<int> segment(static_cast<std::vector<int>*>(nullptr));
        FAIL() << "no failure";
    } catch (const ArgumentNullError& error) {
        EXPECT_EQ(error.ParamName(), "array");
    }
}

TEST(VeltoArraySegmentTest, WholeArrayConstructors) {
    std::vector<int> data{1, 2, 3};
    VeltoArraySegment<int> fromPointer(&data);
    VeltoArraySegment<int> fromSpan(data);
    EXPECT_EQ(fromPointer, fromSpan);
    EXPECT_EQ(fromPointer.Offset(), 0);
    EXPECT_EQ(fromPointer.Count(), 3);
    EXPECT_EQ(fromPointer.Array().data(), data.data());
}

TEST(VeltoArraySegmentTest, EqualityIsByArrayIdentityOffsetAndCount) {
    std::vector<int> first{1, 2, 3};
    // Holds the same values in different storage, so comparing contents instead of identity would
    // be noticed.
    std::vector<int> second{1, 2, 3};
    struct Case {
        const char* name;
        VeltoArraySegment<int> other;
        bool equal;
    };
    const VeltoArraySegment<int> segment(first, 1, 2);
    const Case cases[] = {
        {"same array, offset and count", VeltoArraySegment<int>(first, 1, 2), true},
        {"equal but distinct array", VeltoArraySegment<int>(second, 1, 2), false},
        {"other offset", VeltoArraySegment<int>(first, 0, 2), false},
        {"other count", VeltoArraySegment<int>(first, 1, 1), false},
        {"default", VeltoArraySegment<int>(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(segment == c.other, c.equal) << c.name;
        EXPECT_EQ(segment != c.other, !c.equal) << c.name;
        EXPECT_EQ(segment.Equals(c.other), c.equal) << c.name;
    }
    // Equal segments must hash alike, or a hash container could not find one by means of the
    // other.
    EXPECT_EQ(segment.GetHashCode(), VeltoArraySegment<int>(first, 1, 2).GetHashCode());
    // Equals accepts values of other types and answers false for them, even for a segment with
    // another element type.
    EXPECT_FALSE(segment.Equals(std::string("not a segment")));
    EXPECT_FALSE(segment.Equals(VeltoArraySegment<long>()));
}

TEST(VeltoArraySegmentTest, IncrementPosAdvancesTheStart) {
    std::vector<int> data{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    VeltoArraySegment<int> segment(data, 3, 5);
    // The offset rises from 3 to 5 and the count drops from 5 to 3, so the end stays at index 8.
    segment.IncrementPos(2);
    EXPECT_EQ(segment.Offset(), 5);
    EXPECT_EQ(segment.Count(), 3);
    EXPECT_EQ(segment[0], 5);
    EXPECT_EQ(segment.At(0), 5);
}

TEST(VeltoArraySegmentTest, ListIndexerChecksTheSegmentWhilePlainIndexerChecksTheArray) {
    std::vector<int> data{0, 1, 2, 3, 4, 5};
    VeltoArraySegment<int> segment(data, 1, 3);
    try {
        (void)segment.At(3);
        FAIL() << "no failure";
    } catch (const ArgumentOutOfRangeError& error) {
        EXPECT_EQ(error.ParamName(), "index");
    }
    EXPECT_THROW((void)segment.At(-1), ArgumentOutOfRangeError);
    EXPECT_EQ(segment[3], 4);  // the element after the segment
    // The plain indexer adds the offset and checks only the array: 1 + 5 = 6 is past the last
    // index, 5, and 1 - 2 = -1 in the next line is before the start.
    EXPECT_THROW((void)segment[5], IndexOutOfRangeError);
    EXPECT_THROW((void)segment[-2], IndexOutOfRangeError);
    // Both indexers return references, so these assignments change the vector: position 0 is
    // data[1] and position 1 is data[2].
    segment.At(0) = 10;
    segment[1] = 20;
    EXPECT_EQ(data[1], 10);
    EXPECT_EQ(data[2], 20);
}

TEST(VeltoArraySegmentTest, IndexOfSearchesOnlyTheSegment) {
    std::vector<int> data{7, 8, 9, 7, 8};
    VeltoArraySegment<int> segment(data, 2, 3);
    EXPECT_EQ(segment.IndexOf(9), 0);
    EXPECT_EQ(segment.IndexOf(8), 2);
    // The match is data[3], one step after the offset; the 7 at data[0] lies outside the segment
    // and is not considered.
    EXPECT_EQ(segment.IndexOf(7), 1);
    VeltoArraySegment<int> tail(data, 4, 1);
    EXPECT_EQ(tail.IndexOf(9), -1);  // lies before the offset
    EXPECT_FALSE(tail.Contains(7));
    EXPECT_TRUE(tail.Contains(8));
}

TEST(VeltoArraySegmentTest, EnumerationEndsWithEnumEndedAndResetsToTheSameElements) {
    std::vector<int> data{1, 2, 3, 4};
    VeltoArraySegment<int> segment(data, 1, 2);
    // The enumerator starts before the first element, so MoveNext has to succeed once before
    // Current may be read.
    auto enumerator = segment.GetEnumerator();
    try {
        (void)enumerator.Current();
        FAIL() << "Current before the first step gave an element";
    } catch (const Engine::InvalidOperation& error) {
        EXPECT_STREQ(error.what(), "InvalidOperation_EnumNotStarted");
    }
    std::vector<int> seen;
    while (enumerator.MoveNext()) seen.push_back(enumerator.Current());
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    // A further MoveNext after the end stays at the end, so Current below reports that enumeration
    // has ended, not that it has not started.
    EXPECT_FALSE(enumerator.MoveNext());
    try {
        (void)enumerator.Current();
        FAIL() << "no failure";
    } catch (const Engine::InvalidOperation& error) {
        EXPECT_STREQ(error.what(), "InvalidOperation_EnumEnded");
    }
    // Goes back to the position before the first element; the second pass must give the same
    // values.
    enumerator.Reset();
    seen.clear();
    while (enumerator.MoveNext()) seen.push_back(enumerator.Current());
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    enumerator.Dispose();
}

TEST(VeltoArraySegmentTest, EmptyAndNegativeCountsYieldNothing) {
    std::vector<int> data{1, 2, 3};
    VeltoArraySegment<int> empty(data, 1, 0);
    EXPECT_TRUE(empty.IsNullOrEmpty());
    EXPECT_FALSE(empty.GetEnumerator().MoveNext());
    VeltoArraySegment<int> negative(data, 1, 1);
    // Moving past the end is accepted: 1 - 2 leaves a count of -1. Such a segment does not count
    // as empty, yet its enumeration yields nothing, while the span, search and copy throw.
    negative.IncrementPos(2);  // count -1
    EXPECT_EQ(negative.Count(), -1);
    EXPECT_FALSE(negative.IsNullOrEmpty());
    EXPECT_FALSE(negative.GetEnumerator().MoveNext());
    EXPECT_THROW((void)negative.AsSpan(), ArgumentOutOfRangeError);
    EXPECT_THROW((void)negative.IndexOf(1), ArgumentOutOfRangeError);
    // Has room for three elements, so the failure below comes from the negative count and not from
    // a short target.
    std::vector<int> target(3);
    EXPECT_THROW(negative.CopyTo(target, 0), ArgumentOutOfRangeError);
}

TEST(VeltoArraySegmentTest, SpanAndRangeForShareTheArraysStorage) {
    std::vector<int> data{1, 2, 3, 4};
    VeltoArraySegment<int> segment(data, 1, 2);
    EXPECT_EQ(segment.AsSpan().data(), data.data() + 1);
    // The loop variable must be a reference; a plain int would multiply copies and leave the
    // vector as it was.
    for (int& value : segment) value *= 10;
    EXPECT_EQ(data, (std::vector<int>{1, 20, 30, 4}));
    // Offset 3 plus count 2 ends at 5, past the four elements. The constructor accepts this, and
    // the failure comes with AsSpan.
    VeltoArraySegment<int> beyond(data, 3, 2);
    EXPECT_THROW((void)beyond.AsSpan(), ArgumentOutOfRangeError);
}

TEST(VeltoArraySegmentTest, SizeChangingMembersAreNotSupported) {
    std::vector<int> data{1, 2, 3};
    VeltoArraySegment<int> segment(data);
    // Read-only here concerns the size: adding and removing throw, while existing elements can
    // still be assigned through the indexers.
    EXPECT_TRUE(segment.IsReadOnly());
    EXPECT_THROW(segment.Add(1), Engine::NotSupported);
    EXPECT_THROW(segment.Insert(0, 1), Engine::NotSupported);
    EXPECT_THROW(segment.RemoveAt(0), Engine::NotSupported);
    EXPECT_THROW(segment.Remove(1), Engine::NotSupported);
    EXPECT_THROW(segment.Clear(), Engine::NotSupported);
}

TEST(VeltoArraySegmentTest, CopyToWritesTheSegmentFromArrayIndex) {
    std::vector<int> data{1, 2, 3, 4};
    VeltoArraySegment<int> segment(data, 1, 2);
    std::vector<int> target(4, 0);
    segment.CopyTo(target, 2);
    EXPECT_EQ(target, (std::vector<int>{0, 0, 2, 3}));
    // Two elements from index 3 would end at 5, past the four slots of the target.
    EXPECT_THROW(segment.CopyTo(target, 3), ArgumentOutOfRangeError);
    EXPECT_THROW(segment.CopyTo(target, -1), ArgumentOutOfRangeError);
}

}  // namespace
}  // namespace GameCode::Core
