/*
 * Follows commands from a client's pending queue through a flush to the server's handler, and
 * answers back to the clients. Client A owns the hero and client B only observes it, so the tests
 * can tell what ownership allows. Alongside delivery they count live native allocations, because a
 * command's extra bytes must be freed whether it is handled, skipped or refused. They also cover
 * the lock that is held while a client waits for a blocking answer.
 */
#include "src/network_internal_access/HotCompileNetworkMasterBehavior.h"

#include <gtest/gtest.h>

#include "engine/core/LogCapture.h"
#include "engine/jobs/NativeAllocator.h"
#include "tests/src/network_internal_access/CommandRig.h"

namespace GameCode::Network {
namespace {

using Engine::Allocator;
using Engine::NativeAllocator;
using Testing::Hero;
using Testing::MakeCommand;

class HotCompileNetworkMasterBehaviorTest : public Testing::CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        server_ = &StartServer();
        clientA_ = &StartClient(*server_);
        clientB_ = &StartClient(*server_);
        // Only the id is kept; each side's copy is looked up by it when needed.
        hero_ = server_->Spawn("hero", server_->ServerConnection(clientA_->LocalConnection().ClientId())).ObjectId();
        StepFrames(3);
    }
    void TearDown() override {
        // The hook is static, so one left set would change the payload size in later tests.
        NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = nullptr;
        CommandFixture::TearDown();
    }
    Hero& OnServer() { return Get<Hero>(*server_, hero_, true); }
    Hero& OnA() { return Get<Hero>(*clientA_, hero_, false); }  // the owner's copy
    Hero& OnB() { return Get<Hero>(*clientB_, hero_, false); }

    Engine::Net::NetworkManager* server_ = nullptr;
    Engine::Net::NetworkManager *clientA_ = nullptr, *clientB_ = nullptr;
    std::int32_t hero_ = -1;
};

TEST_F(HotCompileNetworkMasterBehaviorTest, FlushedListIsHandledInOrderAndStopsAtTheFirstFailure) {
    EXPECT_FALSE(OnServer().PendingCommands().has_value()) << "no queue where the client side never started";
    const std::int64_t persistentBefore = NativeAllocator::LiveAllocations(Allocator::Persistent);
    auto& queue = *OnA().PendingCommands();
    queue.push_back(MakeCommand(1, 11));
    queue.push_back(MakeCommand(2, 22, 5));
    // The failure comes third, with commands before and after it, and the one right behind it
    // carries 7 bytes that no handler will see.
    queue.push_back(MakeCommand(Hero::kFailingType, 33, 0));
    queue.push_back(MakeCommand(4, 44, 7));
    queue.push_back(MakeCommand(5, 55));
    OnA().FlushPendingActionQueue();
    EXPECT_TRUE(OnA().PendingCommands()->empty());
    // Counted before any frame runs, so the flush itself must free the bytes once it has written
    // them.
    EXPECT_EQ(NativeAllocator::LiveAllocations(Allocator::Persistent), persistentBefore) << "sent commands' bytes freed";
    StepFrames(3);
    const auto& handled = OnServer().handled;
    ASSERT_EQ(handled.size(), 3u) << "the failing command is the last one handled";
    EXPECT_EQ(handled[0].type, 1);
    EXPECT_EQ(handled[0].firstWord, 11u);
    EXPECT_EQ(handled[0].extraLength, -1);
    EXPECT_EQ(handled[1].extraLength, 5);
    EXPECT_EQ(handled[2].type, Hero::kFailingType);
    EXPECT_EQ(handled[2].extraLength, 0) << "created with length 0 counts as present";
    EXPECT_TRUE(handled[0].asServer);
    EXPECT_EQ(OnServer().flushes, 1);
    EXPECT_EQ(NativeAllocator::LiveAllocations(Allocator::Temp), 0) << "the skipped command's bytes were disposed too";

    OnA().PendingCommands()->clear();
    // Sent through the call directly, so that an empty list surely goes out.
    OnA().RpcFlushActionQueue.Send({});
    StepFrames(3);
    EXPECT_EQ(OnServer().flushes, 2) << "an empty list still reports its flush";
}

TEST_F(HotCompileNetworkMasterBehaviorTest, RefusedFlushesLoseTheQueueAndLeakNothing) {
    Engine::LogCapture capture;
    const std::int64_t before = NativeAllocator::LiveAllocations(Allocator::Persistent);
    OnB().PendingCommands()->push_back(MakeCommand(1, 1, 64));
    // The refused flush still empties the queue: the commands are lost, not kept for a retry.
    OnB().FlushPendingActionQueue();  // b does not own the hero
    EXPECT_TRUE(OnB().PendingCommands()->empty());
    EXPECT_TRUE(capture.AnyContains("is not the owner of object"));

    // 49 is one above the largest payload, 48 bytes, so the command cannot be written.
    NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = [](std::uint16_t) { return 49; };
    OnA().PendingCommands()->push_back(MakeCommand(1, 1, 8));
    OnA().FlushPendingActionQueue();
    EXPECT_TRUE(OnA().PendingCommands()->empty());
    EXPECT_TRUE(capture.AnyContains("not sent: a command's payload count or extra byte length is out of range"));
    // Covers both refusals: the 64 bytes queued on B and the 8 on A.
    EXPECT_EQ(NativeAllocator::LiveAllocations(Allocator::Persistent), before) << "queued extra bytes are owned";
    StepFrames(3);
    EXPECT_TRUE(OnServer().handled.empty());
    EXPECT_EQ(OnServer().flushes, 0);
}

TEST_F(HotCompileNetworkMasterBehaviorTest, AnswersReachTheirClientsAndCallTwoSkipsTheOwner) {
    const auto a = server_->ServerConnection(clientA_->LocalConnection().ClientId());
    // Addressed to A alone, with temporary extra bytes that must be released by the end of the
    // test.
    OnServer().RpcServerResponseToClient.Send(a, MakeCommand(7, 70, 3, Allocator::Temp));
    OnServer().RpcServerNotifyResponseToAllClient.Send(MakeCommand(8, 80));
    StepFrames(3);
    // Exactly one here also shows that the owner was left out of the notification.
    ASSERT_EQ(OnA().handled.size(), 1u);
    EXPECT_EQ(OnA().handled[0].type, 7);
    EXPECT_EQ(OnA().handled[0].extraLength, 3);
    EXPECT_FALSE(OnA().handled[0].asServer);
    ASSERT_EQ(OnB().handled.size(), 1u) << "the notification reaches every observer but the owner";
    EXPECT_EQ(OnB().handled[0].type, 8);
    EXPECT_EQ(NativeAllocator::LiveAllocations(Allocator::Temp), 0);
}

// Three ways out of the wait are tried in turn on the same hero, so breaks grows by one entry each
// time: false for the releasing answer, false for the release by hand, true when the client stops.
TEST_F(HotCompileNetworkMasterBehaviorTest, BlockingWaitEndsByReleasingAnswerByHandOrByClientStop) {
    const auto a = server_->ServerConnection(clientA_->LocalConnection().ClientId());
    OnA().ReleaseNetworkLock();
    EXPECT_TRUE(OnA().breaks.empty()) << "nothing to release";
    OnA().SetClientWaitingForBlockingResponse(true);
    EXPECT_TRUE(OnA().LockNetworkCommandGeneration());
    OnServer().RpcServerResponseToClient.Send(a, MakeCommand(1, 1));
    StepFrames(3);
    EXPECT_TRUE(OnA().LockNetworkCommandGeneration()) << "a plain answer does not release";
    OnServer().RpcServerResponseToClientAndReleaseBlock.Send(a, MakeCommand(2, 2));
    StepFrames(3);
    EXPECT_FALSE(OnA().LockNetworkCommandGeneration());
    EXPECT_EQ(OnA().breaks, std::vector<bool>{false});
    EXPECT_EQ(OnA().handled.back().type, 2) << "released, then handled";

    OnA().SetClientWaitingForBlockingResponse(true);
    OnA().ReleaseNetworkLock();
    EXPECT_EQ(OnA().breaks, (std::vector<bool>{false, false}));

    OnA().SetClientWaitingForBlockingResponse(true);
    // Left in the queue on purpose, to see that stopping clears it.
    OnA().PendingCommands()->push_back(MakeCommand(3, 3, 16));
    // Fetched before the stop, so that the checks need no lookup on a stopped client.
    Hero& copy = OnA();
    clientA_->StopClient();
    EXPECT_FALSE(copy.LockNetworkCommandGeneration());
    EXPECT_EQ(copy.breaks.back(), true);
    EXPECT_TRUE(copy.PendingCommands()->empty());
}

// A host is server and client at once: its hero has a queue because the client side started, yet a
// flush neither sends nor clears it.
TEST_F(HotCompileNetworkMasterBehaviorTest, FlushOnAHostSendsNothingAndKeepsTheQueue) {
    auto& host = Make("Host");
    ASSERT_TRUE(host.StartHost("memory", 0));
    StepFrames(4);
    const std::int32_t id = host.Spawn("hero", host.LocalConnection()).ObjectId();
    StepFrames(3);
    Hero& hero = Get<Hero>(host, id, true);
    ASSERT_TRUE(hero.PendingCommands().has_value());
    hero.PendingCommands()->push_back(MakeCommand(1, 1));
    hero.FlushPendingActionQueue();
    StepFrames(3);
    EXPECT_EQ(hero.PendingCommands()->size(), 1u);
    EXPECT_TRUE(hero.handled.empty());
}

}  // namespace
}  // namespace GameCode::Network
