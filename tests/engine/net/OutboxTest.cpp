#include "engine/net/Outbox.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/net/MemoryTransport.h"

namespace Engine::Net {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// A message of `size` bytes, every byte `tag`.
Bytes Message(std::size_t size, std::uint8_t tag) { return Bytes(size, tag); }

Bytes Concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

/// An outbox flushed over an in-memory link; Packets() is what arrived, one entry per packet.
class OutboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        receiver_.Listen("memory", 0);
        sender_.Connect("memory", receiver_.LocalPort(), peer_);
        std::vector<TransportEvent> events;
        receiver_.Poll(events);
        sender_.Poll(events);
    }

    std::vector<Bytes> FlushAndReceive() {
        outbox.Flush(sender_, peer_);
        std::vector<TransportEvent> events;
        receiver_.Poll(events);
        std::vector<Bytes> packets;
        for (TransportEvent& event : events) packets.push_back(std::move(event.data));
        return packets;
    }

    Outbox outbox;

private:
    std::shared_ptr<MemoryNetwork> network_ = std::make_shared<MemoryNetwork>();
    MemoryTransport sender_{network_}, receiver_{network_};
    PeerId peer_ = 0;
};

TEST_F(OutboxTest, CopiedAndSharedMessagesTravelInQueueOrderInOnePacket) {
    Bytes welcome = Message(7, 1);
    const Bytes original = welcome, call = Message(9, 2);
    const Bytes tick = Concat({Message(11, 3), Message(13, 4), Message(5, 5)});  // three messages back to back
    const std::span<const std::uint8_t> all(tick);
    const auto first = all.subspan(0, 11), second = all.subspan(11, 13), third = all.subspan(24, 5);

    ASSERT_TRUE(outbox.Add(welcome));
    ASSERT_TRUE(outbox.AddShared(first));
    ASSERT_TRUE(outbox.AddShared(second));  // adjacent to the first: one piece
    ASSERT_TRUE(outbox.Add(call));
    ASSERT_TRUE(outbox.AddShared(third));
    ASSERT_TRUE(outbox.AddShared(first));  // not adjacent to what precedes it: still in its place
    welcome[0] = 9;  // Add copied it: this changes nothing that is sent

    const std::vector<Bytes> packets = FlushAndReceive();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], Concat({original, first, second, call, third, first}));
    EXPECT_TRUE(outbox.Empty());
    EXPECT_TRUE(FlushAndReceive().empty()) << "a flushed outbox sends nothing more";
}

TEST_F(OutboxTest, PacketsAreCutAtMessageBoundariesAtTheSizeLimit) {
    const std::size_t half = kMaxPacketBytes / 2;
    struct Case {
        const char* name;
        bool shared;
    };
    for (const Case& row : {Case{"copied", false}, Case{"shared", true}}) {
        SCOPED_TRACE(row.name);
        // Back to back: exactly one packet's worth, then one byte more, then a message that fits
        // beside it. A run of shared messages is cut where a message would cross the limit.
        const Bytes run = Concat({Message(half, 1), Message(kMaxPacketBytes - half, 2), Message(1, 3),
                                  Message(half, 4)});
        const std::span<const std::uint8_t> all(run);
        const auto a = all.subspan(0, half), b = all.subspan(half, kMaxPacketBytes - half),
                   c = all.subspan(kMaxPacketBytes, 1), d = all.subspan(kMaxPacketBytes + 1, half);
        for (const auto& message : {a, b, c, d}) {
            ASSERT_TRUE(row.shared ? outbox.AddShared(message) : outbox.Add(message));
        }
        const std::vector<Bytes> packets = FlushAndReceive();
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0], Concat({a, b}));
        EXPECT_EQ(packets[0].size(), kMaxPacketBytes) << "a full packet is still one packet";
        EXPECT_EQ(packets[1], Concat({c, d}));
    }
}

TEST_F(OutboxTest, AMessageLargerThanAPacketIsRefusedAndTheRestStillGoes) {
    const Bytes tooLarge = Message(kMaxPacketBytes + 1, 7), before = Message(3, 1), after = Message(4, 2);
    ASSERT_TRUE(outbox.Add(before));
    EXPECT_FALSE(outbox.Add(tooLarge));
    EXPECT_FALSE(outbox.AddShared(tooLarge));
    ASSERT_TRUE(outbox.AddShared(after));
    const std::vector<Bytes> packets = FlushAndReceive();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], Concat({before, after}));

    ASSERT_TRUE(outbox.Add(before));
    outbox.Clear();
    EXPECT_TRUE(outbox.Empty());
    EXPECT_TRUE(FlushAndReceive().empty()) << "cleared: nothing sent";
}

}  // namespace
}  // namespace Engine::Net
