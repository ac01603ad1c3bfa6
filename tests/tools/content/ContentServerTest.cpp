/*
 * Runs a content server over a temporary folder and checks its answers through the engine's own
 * web client. The fixture builds a fresh folder tree and a started server for each test, so
 * faults, routes and logged paths never carry over. Requests are sent and then completed by
 * running the main request pump on the test's thread, until the request is done or 30 seconds
 * pass. The tests cover which paths are served, injected faults, byte ranges, and added routes
 * with throttling.
 */
#include "tools/content/ContentServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "engine/web/WebRequest.h"
#include "engine/web/WebRequestPump.h"

namespace Tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = Engine::WebRequest::ResultKind;

class ContentServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/velto-serve-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        fs::create_directories(dir_ / "root" / "sub");
        std::ofstream(dir_ / "root" / "file.bin", std::ios::binary) << std::string(kFileBytes, 'f');
        std::ofstream(dir_ / "root" / "sub" / "n.txt") << "nested";
        // Placed beside the served root, so that one step up, or the symlink below, would reach
        // it. Its 7 bytes differ from the 9 expected of a 404 answer, so a leak would also show in
        // the byte count.
        std::ofstream(dir_ / "secret.txt") << "outside";
        fs::create_symlink(dir_ / "secret.txt", dir_ / "root" / "link.txt");
        server_ = std::make_unique<ContentServer>(dir_ / "root");
        server_->Start();
    }
    void TearDown() override {
        server_->Stop();
        fs::remove_all(dir_);
    }

    // On a timeout the EXPECT records a failure but the request is still returned, so the caller's
    // checks then run on an unfinished one.
    std::unique_ptr<Engine::WebRequest> Fetch(const std::string& path, const std::string& method = "GET") {
        auto request = std::make_unique<Engine::WebRequest>(server_->BaseUrl() + path, method);
        request->Send();
        EXPECT_TRUE(Engine::WebRequestPump::Main().RunUntil([&] { return request->IsDone(); }, 30s));
        return request;
    }

    // 3 * 1048576 + 5 = 3145733 bytes; the odd 5 leave a partial last block for any power-of-two
    // block size from 8 up.
    static constexpr std::size_t kFileBytes = 3 * (1 << 20) + 5;
    fs::path dir_;
    std::unique_ptr<ContentServer> server_;
};

TEST_F(ContentServerTest, ServesFilesUnderTheRootOnlyAndLogsEveryPath) {
    struct Case {
        const char* name;
        std::string path;
        long status;
        std::size_t bytes;
    };
    // In the encoded case %2e%2e stands for "..", so the path becomes /sub/../../secret.txt, which
    // climbs out of the root to the outside file.
    const Case cases[] = {
        {"file", "/file.bin", 200, kFileBytes},
        {"nested file", "/sub/n.txt", 200, 6},
        {"missing", "/none.bin", 404, 9},
        {"parent escape", "/../secret.txt", 404, 9},
        {"encoded parent escape", "/sub/%2e%2e/%2e%2e/secret.txt", 404, 9},
        {"symlink out of the root", "/link.txt", 404, 9},
        {"folder", "/sub", 404, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = Fetch(c.path);
        EXPECT_EQ(request->ResponseCode(), c.status);
        EXPECT_EQ(request->DownloadedBytes(), c.bytes);
    }
    // Refused paths count too: seven cases, seven entries. This has to precede the POST below,
    // which is a further request.
    EXPECT_EQ(server_->RequestedPaths().size(), std::size(cases));
    EXPECT_EQ(server_->RequestedPaths().front(), "/file.bin");
    EXPECT_EQ(Fetch("/file.bin", "POST")->ResponseCode(), 404);  // files answer GET only
}

TEST_F(ContentServerTest, FaultsFailCutShortOrDelayTheChosenRequestsOnly) {
    // Both faults match the same path, and the order of adding decides: the first fetch gets the
    // 500, the second the cut body.
    server_->AddFault({.pathContains = "file", .status = 500, .count = 1});
    server_->AddFault({.pathContains = "file", .truncateAfterBytes = 1000, .count = 1});
    auto failed = Fetch("/file.bin");
    EXPECT_EQ(failed->Result(), Kind::ProtocolError);
    EXPECT_EQ(failed->Text(), ContentServer::kFaultBody);
    auto cut = Fetch("/file.bin");
    EXPECT_EQ(cut->Result(), Kind::ConnectionError);
    // An upper bound only, as a cut connection need not deliver all 1000 bytes to the client.
    EXPECT_LE(cut->DownloadedBytes(), 1000u);
    EXPECT_EQ(Fetch("/sub/n.txt")->Result(), Kind::Success);
    EXPECT_EQ(Fetch("/file.bin")->DownloadedBytes(), kFileBytes);  // both faults spent

    // The 3 s delay outlasts the 1 s client timeout set below, so the client gives up before the
    // answer comes.
    server_->AddFault({.pathContains = "n.txt", .delay = 3s, .count = -1});
    auto slow = std::make_unique<Engine::WebRequest>(server_->BaseUrl() + "/sub/n.txt", "GET");
    slow->SetTimeoutSeconds(1);
    slow->Send();
    ASSERT_TRUE(Engine::WebRequestPump::Main().RunUntil([&] { return slow->IsDone(); }, 30s));
    EXPECT_EQ(slow->Error(), Engine::WebRequest::kTimeoutError);
    server_->ClearFaults();
    EXPECT_EQ(Fetch("/sub/n.txt")->Text(), "nested");
    EXPECT_THROW(server_->AddFault({.pathContains = "x", .count = 0}), std::invalid_argument);
}

TEST_F(ContentServerTest, RangesAreAnsweredOrRefusedAndFaultsAnswerThemWrongly) {
    constexpr std::size_t kBytes = 1000;
    std::string pattern(kBytes, '\0');
    // The period of 251 makes a wrong offset visible: byte 100 holds 100, while byte 600 holds 600
    // - 2 * 251 = 98.
    for (std::size_t i = 0; i < kBytes; ++i) pattern[i] = static_cast<char>(i % 251);
    std::ofstream(dir_ / "root" / "range.bin", std::ios::binary) << pattern;
    // The fault as plain fields: GCC 12 at -O3 falsely warns of an uninitialised string in a
    // table of designated-initialiser faults.
    struct Case {
        const char* name;
        const char* range;
        bool ignoreRange;
        std::optional<std::uint64_t> rangeFrom;
        long status;
        std::string contentRange;
        std::size_t from;
        std::size_t bytes;
    };
    // With 1000 bytes the last index is 999, so "bytes=-100" starts at 1000 - 100 = 900 and
    // "bytes=1000-" is already past the end. The last case asks for 600 but is answered from 100,
    // giving 900 bytes.
    const Case cases[] = {
        {"from a byte on", "bytes=600-", false, std::nullopt, 206, "bytes 600-999/1000", 600, 400},
        {"the last bytes", "bytes=-100", false, std::nullopt, 206, "bytes 900-999/1000", 900, 100},
        {"past the end", "bytes=1000-", false, std::nullopt, 416, "bytes */1000", 0, 0},
        {"ignored", "bytes=600-", true, std::nullopt, 200, "", 0, kBytes},
        {"another range", "bytes=600-", false, 100, 206, "bytes 100-999/1000", 100, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentServer::Fault fault;
        fault.pathContains = "range.bin";
        fault.ignoreRange = c.ignoreRange;
        fault.rangeFrom = c.rangeFrom;
        // All cases share one server and path, so each fault has to be used up by its own request;
        // a lingering ignoreRange could turn the last case's 206 into a 200.
        server_->AddFault(fault);
        auto request = std::make_unique<Engine::WebRequest>(server_->BaseUrl() + "/range.bin", "GET");
        request->SetRequestHeader("Range", c.range);
        request->Send();
        ASSERT_TRUE(Engine::WebRequestPump::Main().RunUntil([&] { return request->IsDone(); }, 30s));
        EXPECT_EQ(request->ResponseCode(), c.status);
        // A missing header reads as "", which is how the ignored range is shown to carry no
        // Content-Range.
        EXPECT_EQ(request->GetResponseHeader("Content-Range").value_or(""), c.contentRange);
        EXPECT_EQ(request->Text(), c.status < 400 ? pattern.substr(c.from, c.bytes) : "");
    }
}

TEST_F(ContentServerTest, ExtraRoutesAnswerBeforeFilesAndThrottleStillDeliversEverything) {
    // The handler looks up "x-test" although the client sends "X-Test", so the echo also shows
    // that header names reach handlers in lower case.
    server_->AddRoute("POST", "/gameui/app/vorgaconfig", [](const ContentServer::Request& request) {
        return ContentServer::Response{200, "echo:" + request.body + ":" + request.headers.at("x-test")};
    });
    auto post = std::make_unique<Engine::WebRequest>(server_->BaseUrl() + "/gameui/app/vorgaconfig", "POST");
    post->SetRequestHeader("X-Test", "t");
    std::string body = R"({"os":"linux"})";
    post->SetUploadData({body.begin(), body.end()}, "application/json");
    post->Send();
    ASSERT_TRUE(Engine::WebRequestPump::Main().RunUntil([&] { return post->IsDone(); }, 30s));
    EXPECT_EQ(post->Text(), R"(echo:{"os":"linux"}:t)");

    // The limit is four times the file's 50 KiB. Only complete delivery is checked, not how long
    // it takes.
    server_->SetThrottle(200 * 1024);
    std::ofstream(dir_ / "root" / "small.bin", std::ios::binary) << std::string(50 * 1024, 's');
    auto throttled = Fetch("/small.bin");
    EXPECT_EQ(throttled->Result(), Kind::Success);
    EXPECT_EQ(throttled->DownloadedBytes(), 50u * 1024u);
}

}  // namespace
}  // namespace Tools
