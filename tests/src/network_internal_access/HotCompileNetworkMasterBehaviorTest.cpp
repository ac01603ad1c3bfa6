/*
 * Drives one hero, owned by client A, through its server copy, its owner's copy and the copy of
 * client B. Commands queued on A are flushed to the server; answers go from the server to A, to B
 * or to both. Each copy records what it handled, and frames are stepped between sending and
 * checking, as nothing arrives before that. Live allocation counts show that extra bytes are freed
 * on each path. The byte count hook is static and shared by all copies, so it is cleared after
 * each test.
 */
#include "src/network_internal_access/HotCompileNetworkMasterBehavior.h"

#include <gtest/gtest.h>

#include <functional>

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
    // The server must run first, since the clients need its port. The last frames let the spawned
    // hero reach both clients before a test asks for their copies.
    void SetUp() override {
        CommandFixture::SetUp();
        server_ = &StartServer();
        clientA_ = &StartClient(*server_);
        clientB_ = &StartClient(*server_);
        hero_ = server_->Spawn("hero", server_->ServerConnection(clientA_->LocalConnection().ClientId())).ObjectId();
        StepFrames(3);
    }
    void TearDown() override {
        // A hook left in place would change how the next test's commands are written.
        NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = nullptr;
        CommandFixture::TearDown();
    }
    // These look the hero up by id on each call and throw once the copy is gone, so a test that
    // stops a client must keep a reference from before.
    Hero& OnServer() { return Get<Hero>(*server_, hero_, true); }
    Hero& OnA() { return Get<Hero>(*clientA_, hero_, false); }  // the owner's copy
    Hero& OnB() { return Get<Hero>(*clientB_, hero_, false); }

    // The managers are components of scene objects; the fixture only points at them.
    Engine::Net::NetworkManager* server_ = nullptr;
    Engine::Net::NetworkManager *clientA_ = nullptr, *clientB_ = nullptr;
    std::int32_t hero_ = -1;
};

// Five commands are queued and the third fails on the server. The first three are recorded there,
// and the fourth and fifth never run.
TEST_F(HotCompileNetworkMasterBehaviorTest, FlushedListIsHandledInOrderAndStopsAtTheFirstFailure) {
    EXPECT_FALSE(OnServer().PendingCommands().has_value()) << "no queue where the client side never started";
    // Taken before anything is queued, so that the count can be compared after the flush.
    const std::int64_t persistentBefore = NativeAllocator::LiveAllocations(Allocator::Persistent);
    auto& queue = *OnA().PendingCommands();
    queue.push_back(MakeCommand(1, 11));
    queue.push_back(MakeCommand(2, 22, 5));
    queue.push_back(MakeCommand(Hero::kFailingType, 33, 0));
    // Comes after the failing command, so its seven bytes reach the server but no handler, and
    // must still be freed there.
    queue.push_back(MakeCommand(4, 44, 7));
    queue.push_back(MakeCommand(5, 55));
    OnA().FlushPendingActionQueue();
    EXPECT_TRUE(OnA().PendingCommands()->empty());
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
    // One flush is counted for the list although it stopped early.
    EXPECT_EQ(OnServer().flushes, 1);
    EXPECT_EQ(NativeAllocator::LiveAllocations(Allocator::Temp), 0) << "the skipped command's bytes were disposed too";

    OnA().PendingCommands()->clear();
    // Sent through the call itself with no commands in it, so this does not depend on what
    // FlushPendingActionQueue does with an empty queue.
    OnA().RpcFlushActionQueue.Send({});
    StepFrames(3);
    EXPECT_EQ(OnServer().flushes, 2) << "an empty list still reports its flush";
}

// Two refusals, one for the wrong owner and one for a command that cannot be written. Both empty
// the queue and free its bytes on the sending side, and nothing reaches the server.
TEST_F(HotCompileNetworkMasterBehaviorTest, RefusedFlushesLoseTheQueueAndLeakNothing) {
    Engine::LogCapture capture;
    const std::int64_t before = NativeAllocator::LiveAllocations(Allocator::Persistent);
    OnB().PendingCommands()->push_back(MakeCommand(1, 1, 64));
    OnB().FlushPendingActionQueue();  // b does not own the hero
    EXPECT_TRUE(OnB().PendingCommands()->empty());
    EXPECT_TRUE(capture.AnyContains("is not the owner of object"));

    // The hook gives the payload size for a command type, and the writer refuses 49 as out of
    // range.
    NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = [](std::uint16_t) { return 49; };
    OnA().PendingCommands()->push_back(MakeCommand(1, 1, 8));
    OnA().FlushPendingActionQueue();
    EXPECT_TRUE(OnA().PendingCommands()->empty());
    EXPECT_TRUE(capture.AnyContains("not sent: a command's payload count or extra byte length is out of range"));
    EXPECT_EQ(NativeAllocator::LiveAllocations(Allocator::Persistent), before) << "queued extra bytes are owned";
    StepFrames(3);
    EXPECT_TRUE(OnServer().handled.empty());
    EXPECT_EQ(OnServer().flushes, 0);
}

// A gets only the direct answer and B only the notification, so each list has one entry and the
// types 7 and 8 tell them apart.
TEST_F(HotCompileNetworkMasterBehaviorTest, AnswersReachTheirClientsAndCallTwoSkipsTheOwner) {
    const auto a = server_->ServerConnection(clientA_->LocalConnection().ClientId());
    // The extra bytes come from the Temp allocator here, and the check at the end expects none of
    // them left on either side.
    OnServer().RpcServerResponseToClient.Send(a, MakeCommand(7, 70, 3, Allocator::Temp));
    OnServer().RpcServerNotifyResponseToAllClient.Send(MakeCommand(8, 80));
    StepFrames(3);
    ASSERT_EQ(OnA().handled.size(), 1u);
    EXPECT_EQ(OnA().handled[0].type, 7);
    EXPECT_EQ(OnA().handled[0].extraLength, 3);
    EXPECT_FALSE(OnA().handled[0].asServer);
    ASSERT_EQ(OnB().handled.size(), 1u) << "the notification reaches every observer but the owner";
    EXPECT_EQ(OnB().handled[0].type, 8);
    EXPECT_EQ(NativeAllocator::LiveAllocations(Allocator::Temp), 0);
}

// Goes through three ways to end a wait: a releasing answer, a release by hand and the stop of the
// client. The first two report breakAll as false, the stop reports true.
TEST_F(HotCompileNetworkMasterBehaviorTest, BlockingWaitEndsByReleasingAnswerByHandOrByClientStop) {
    const auto a = server_->ServerConnection(clientA_->LocalConnection().ClientId());
    // With no wait open, a release must not call the break handler.
    OnA().ReleaseNetworkLock();
    EXPECT_TRUE(OnA().breaks.empty()) << "nothing to release";
    ASSERT_TRUE(OnA().ExecuteActionLocallyAndPendingForSend(Testing::Ask{1}));
    EXPECT_TRUE(OnA().LockNetworkCommandGeneration());
    OnServer().RpcServerResponseToClient.Send(a, MakeCommand(1, 1));
    StepFrames(3);
    EXPECT_TRUE(OnA().LockNetworkCommandGeneration()) << "a plain answer does not release";
    OnServer().RpcServerResponseToClientAndReleaseBlock.Send(a, MakeCommand(2, 2));
    StepFrames(3);
    EXPECT_FALSE(OnA().LockNetworkCommandGeneration());
    EXPECT_EQ(OnA().breaks, std::vector<bool>{false});
    ASSERT_EQ(OnA().handled.back().type, 2);
    // The entry shows the lock as the handler saw it, so a handler for the releasing answer can
    // already send new commands.
    EXPECT_FALSE(OnA().handled.back().locked) << "released before it was handled";

    ASSERT_TRUE(OnA().ExecuteActionLocallyAndPendingForSend(Testing::Ask{2}));
    OnA().ReleaseNetworkLock();
    EXPECT_EQ(OnA().breaks, (std::vector<bool>{false, false}));

    ASSERT_TRUE(OnA().ExecuteActionLocallyAndPendingForSend(Testing::Ask{3}));
    // A command with extra bytes still waits when the client stops, and the stop has to empty the
    // queue.
    OnA().PendingCommands()->push_back(MakeCommand(3, 3, 16));
    // Fetched before the stop, because afterwards the client may no longer find the object by its
    // id.
    Hero& copy = OnA();
    clientA_->StopClient();
    EXPECT_FALSE(copy.LockNetworkCommandGeneration());
    EXPECT_EQ(copy.breaks.back(), true);
    EXPECT_TRUE(copy.PendingCommands()->empty());
}

// The local count goes 3 after Move{7}, Failing{1} and WithBytes{5}, stays at 3 when the writer
// refuses, and is 4 after Ask{4}. Failing{1} ran but was not queued, so the server later sees four
// commands: 7, 5, 4 and 9.
TEST_F(HotCompileNetworkMasterBehaviorTest, ExecuteActionLocallyRunsHereThenQueuesForTheServer) {
    Engine::LogCapture capture;
    EXPECT_TRUE(OnA().ExecuteActionLocallyAndPendingForSend(Testing::Move{7}));
    ASSERT_EQ(OnA().handled.size(), 1u);
    EXPECT_FALSE(OnA().handled[0].asServer);
    EXPECT_EQ(OnA().handled[0].firstWord, 7u);
    EXPECT_FALSE(OnA().ExecuteActionLocallyAndPendingForSend(Testing::Failing{1})) << "refused here: not queued";
    EXPECT_TRUE(OnA().ExecuteActionLocallyAndPendingForSend(Testing::WithBytes{5}));
    // Move{7} and WithBytes{5}; the failing one between them was left out.
    EXPECT_EQ(OnA().PendingCommands()->size(), 2u);

    EXPECT_FALSE(OnB().ExecuteActionLocallyAndPendingForSend(Testing::Move{1})) << "not the owner's copy";
    EXPECT_FALSE(OnServer().ExecuteActionLocallyAndPendingForSend(Testing::Move{1})) << "no client side";
    EXPECT_TRUE(OnB().handled.empty() && OnServer().handled.empty()) << "nothing run where it cannot be sent";

    // The size is checked before the local run, otherwise this client would have acted on a
    // command that the server can never get.
    NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = [](std::uint16_t) { return 49; };
    EXPECT_FALSE(OnA().ExecuteActionLocallyAndPendingForSend(Testing::Move{2}));
    EXPECT_TRUE(capture.AnyContains("[Net] Command of type 3 on object"));
    NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = nullptr;
    EXPECT_EQ(OnA().handled.size(), 3u) << "a command the writer refuses is not run either";

    EXPECT_TRUE(OnA().ExecuteActionLocallyAndPendingForSend(Testing::Ask{4}));
    EXPECT_EQ(OnA().blockingSent, 1);
    // An open wait refuses the command before it runs, so the local count stays at 4.
    EXPECT_FALSE(OnA().ExecuteActionLocallyAndPendingForSend(Testing::Move{8})) << "waiting for the answer";
    EXPECT_EQ(OnA().handled.size(), 4u);
    EXPECT_TRUE(OnA().ExecuteActionLocallyAndPendingForSend(Testing::Move{9}, true)) << "forced through the wait";

    OnA().FlushPendingActionQueue();
    StepFrames(3);
    const auto& handled = OnServer().handled;
    ASSERT_EQ(handled.size(), 4u);
    const std::uint16_t types[] = {3, 6, 5, 3};
    // The local handler overwrites word 0 of its pack, so these original values show that the
    // queue kept a pack of its own.
    const std::uint32_t words[] = {7, 5, 4, 9};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(handled[i].asServer);
        EXPECT_EQ(handled[i].type, types[i]) << i;
        EXPECT_EQ(handled[i].firstWord, words[i]) << i << ": as made, not as the local run left it";
    }
    EXPECT_EQ(handled[1].extraLength, 5);
    EXPECT_TRUE(OnA().LockNetworkCommandGeneration()) << "the wait lasts until the answer";
}

// Answers go out through both forms, one aimed at the owner and one at a given connection, and
// each row states how many commands each copy must handle.
TEST_F(HotCompileNetworkMasterBehaviorTest, WriteBackAnswersTheClientsItIsToldTo) {
    const auto a = server_->ServerConnection(clientA_->LocalConnection().ClientId());
    const auto b = server_->ServerConnection(clientB_->LocalConnection().ClientId());
    struct Row {
        const char* name;
        std::function<void(Hero&)> answer;
        int onServer, onA, onB;
    };
    // The three numbers are the expected counts on the server, on A and on B. In the third row the
    // others are included and the owner is left out, which gives 0, 0, 1.
    const Row rows[] = {
        {"the owner", [](Hero& h) { h.WriteBackServerResponseToClient(Testing::Move{1}); }, 0, 1, 0},
        {"the owner and the others", [](Hero& h) { h.WriteBackServerResponseToClient(Testing::Move{1}, true); }, 0, 1, 1},
        {"the others only", [](Hero& h) { h.WriteBackServerResponseToClient(Testing::Move{1}, true, false, true); }, 0, 0, 1},
        {"the server first", [](Hero& h) { h.WriteBackServerResponseToClient(Testing::Move{1}, false, true); }, 1, 1, 0},
        {"one connection", [&](Hero& h) { h.WriteBackServerResponseToClient(Testing::Move{1}, b); }, 0, 0, 1},
        {"one connection, the server first", [&](Hero& h) { h.WriteBackServerResponseToClient(Testing::Move{1}, a, true); }, 1, 1, 0},
    };
    for (const Row& row : rows) {
        // The same three copies serve all rows, so their records are emptied first.
        for (Hero* hero : {&OnServer(), &OnA(), &OnB()}) hero->handled.clear();
        row.answer(OnServer());
        StepFrames(3);
        EXPECT_EQ(OnServer().handled.size(), static_cast<std::size_t>(row.onServer)) << row.name;
        EXPECT_EQ(OnA().handled.size(), static_cast<std::size_t>(row.onA)) << row.name;
        EXPECT_EQ(OnB().handled.size(), static_cast<std::size_t>(row.onB)) << row.name;
        if (row.onServer == 1) {
            EXPECT_TRUE(OnServer().handled[0].asServer) << row.name;
        }
        // Move does not ask for a blocking response, so answering with it must leave no wait
        // behind.
        EXPECT_FALSE(OnA().LockNetworkCommandGeneration()) << row.name;
    }

    // A blocking answer ends the wait, in both forms.
    const std::function<void()> answers[] = {
        [&] { OnServer().WriteBackServerResponseToClient(Testing::Ask{9}); },
        [&] { OnServer().WriteBackServerResponseToClient(Testing::Ask{9}, a); },
    };
    for (const auto& answer : answers) {
        // Each pass opens a new wait for the answer to end.
        ASSERT_TRUE(OnA().ExecuteActionLocallyAndPendingForSend(Testing::Ask{1}));
        OnA().breaks.clear();
        answer();
        StepFrames(3);
        EXPECT_FALSE(OnA().LockNetworkCommandGeneration());
        EXPECT_EQ(OnA().breaks, std::vector<bool>{false});
        // The local run of Ask{1} recorded a 1, so a 9 in the last entry can only be the server's
        // answer.
        EXPECT_EQ(OnA().handled.back().firstWord, 9u);
    }

    Engine::LogCapture capture;
    OnA().handled.clear();
    // This would run on the server first if called there; on a client copy it must only log a
    // warning.
    OnA().WriteBackServerResponseToClient(Testing::Move{1}, false, true);
    StepFrames(3);
    EXPECT_TRUE(OnA().handled.empty()) << "a client copy answers nobody and runs nothing";
    EXPECT_FALSE(capture.Texts(Engine::LogLevel::Warning).empty());
}

// Checks where a long queue is split. The server counts one flush per call, so flushes shows how
// many calls were needed while handled shows that order and content survived.
TEST_F(HotCompileNetworkMasterBehaviorTest, AQueueLargerThanAPacketGoesInSeveralCallsInOrder) {
    // Without a count hook: 4 x (1 + 50 + 2 + 65535) bytes, more than one packet holds.
    for (std::uint16_t i = 0; i < 4; ++i) OnA().PendingCommands()->push_back(MakeCommand(10 + i, i, 65535));
    OnA().FlushPendingActionQueue();
    StepFrames(3);
    ASSERT_EQ(OnServer().handled.size(), 4u);
    for (std::uint16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(OnServer().handled[i].type, 10 + i);
        EXPECT_EQ(OnServer().handled[i].extraLength, 65535);
    }
    // The four commands take 4 x 65588 = 262352 bytes, which went out as two calls.
    EXPECT_EQ(OnServer().flushes, 2);

    // With no payload a command with L extra bytes takes 5 + L bytes: three of the largest and a
    // fourth that fills the call exactly, or one byte more.
    NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = [](std::uint16_t) { return 0; };
    // A packet holds the message header (5 bytes), the call header (6) and the list count (4) besides.
    constexpr std::size_t kCallBytes = Engine::Net::kMaxPacketBytes - 5 - 6 - 4;
    // The three largest commands take 3 x 65540 = 196620 bytes. What is left of the call, less the
    // fourth command's own 5 fixed bytes, is the extra length that fills it to the last byte.
    constexpr std::size_t kFill = kCallBytes - 3 * (5 + 65535) - 5;
    // The row with one byte more must still be a valid extra length; otherwise it would test a
    // refused command and not a split.
    static_assert(kFill + 1 <= 65535);
    struct Row {
        const char* name;
        std::size_t last;
        int flushes;
    };
    // At kFill all four commands share one call. One more byte pushes the list over the limit, and
    // the server must count two flushes.
    for (const Row& row : {Row{"exactly one call", kFill, 1}, Row{"one byte more", kFill + 1, 2}}) {
        OnServer().handled.clear();
        // The hero is reused, so its count starts again for each row.
        OnServer().flushes = 0;
        for (std::uint16_t i = 0; i < 3; ++i) OnA().PendingCommands()->push_back(MakeCommand(i, 0, 65535));
        OnA().PendingCommands()->push_back(MakeCommand(3, 0, static_cast<int>(row.last)));
        OnA().FlushPendingActionQueue();
        StepFrames(3);
        ASSERT_EQ(OnServer().handled.size(), 4u) << row.name;
        // The last command must arrive whole whether or not it shares a call with the others.
        EXPECT_EQ(OnServer().handled[3].extraLength, static_cast<int>(row.last)) << row.name;
        EXPECT_EQ(OnServer().flushes, row.flushes) << row.name;
    }
    EXPECT_EQ(NativeAllocator::LiveAllocations(Allocator::Temp), 0);
}

// On a host the server and the client side live in one manager, and a flush there is expected to
// change nothing: the command stays queued and no handler runs.
TEST_F(HotCompileNetworkMasterBehaviorTest, FlushOnAHostSendsNothingAndKeepsTheQueue) {
    auto& host = Make("Host");
    ASSERT_TRUE(host.StartHost("memory", 0));
    StepFrames(4);
    // Owned by the host's own connection, so a missing owner is not why nothing is sent.
    const std::int32_t id = host.Spawn("hero", host.LocalConnection()).ObjectId();
    StepFrames(3);
    Hero& hero = Get<Hero>(host, id, true);
    // The client side has started on this copy, so unlike the plain server's copy it has a queue.
    ASSERT_TRUE(hero.PendingCommands().has_value());
    hero.PendingCommands()->push_back(MakeCommand(1, 1));
    hero.FlushPendingActionQueue();
    StepFrames(3);
    EXPECT_EQ(hero.PendingCommands()->size(), 1u);
    EXPECT_TRUE(hero.handled.empty());
}

}  // namespace
}  // namespace GameCode::Network
