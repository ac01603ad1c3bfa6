// The host page operations of FJWSDK, checked on the exact envelope each one sends.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/LogCapture.h"
#include "engine/host/HostBridge.h"
#include "engine/host/RecordingHostTransport.h"
#include "src/fjwsdk/FJWSDK.h"

namespace {

// The envelope of a full-screen sized web view, written out by hand.
std::string Envelope(std::string_view url, int isBgTransparent, int isOpenView) {
    // In the format string {{ and }} stand for single braces, and the raw literal keeps each \" as
    // written, which is the escaping of a document nested in a string. The address is inserted as
    // it is, so a case must not use one with quotes or backslashes.
    return fmt::format(
        R"({{"func":"showWebViewAtLocation","params":"{{\"url\":\"{}\",\"frame\":{{\"x\":0,\"y\":0,\"width\":0,\"height\":0}},\"isBgTransparent\":{},\"needFullScreen\":1,\"isOpenView\":{}}}","callback":"OnDefaultFJWCallback"}})",
        url, isBgTransparent, isOpenView);
}

// One page operation with what it must send. The url is the finished address, after defaults, jump
// addresses and suffixes have been applied.
struct PageCase {
    const char* name;
    std::function<void()> open;
    std::string url;
    int isBgTransparent;
    // In the cases below this is 1 for the pages opened from the plaza and for task links, and 0
    // for the rest.
    int isOpenView;
};

// Replaces the host with a recorder, so an operation can be checked by the argument it hands over;
// nothing answers the calls.
class FJWSDKPagesTest : public testing::Test {
protected:
    void SetUp() override {
        Engine::Log::SetConsoleEnabled(false);
        Engine::FrameLoop::ResetWorld();
        Engine::HostBridge::Install(transport_);
    }
    void TearDown() override {
        Engine::HostBridge::Install(nullptr);
        Engine::FrameLoop::ResetWorld();
    }

    // Runs each case against an emptied recorder and a new log capture, so a case cannot pass on
    // what the one before it sent.
    void Check(const std::vector<PageCase>& cases) {
        for (const PageCase& c : cases) {
            SCOPED_TRACE(c.name);
            transport_->Clear();
            Engine::LogCapture capture;
            c.open();
            const std::string envelope = Envelope(c.url, c.isBgTransparent, c.isOpenView);
            // Comparing the whole list also proves that the operation made one call and not two.
            EXPECT_EQ(transport_->Arguments(), std::vector<std::string>{envelope});
            // The same envelope must appear in the log as a single info line behind the SDK's tag.
            EXPECT_EQ(capture.Texts(Engine::LogLevel::Info),
                      std::vector<std::string>{std::string(FJWSDK::kLogTag) + "Try send data to native : " + envelope});
        }
    }

    // GoogleTest builds a new fixture for each test, so each test starts with its own empty
    // recorder.
    std::shared_ptr<Engine::RecordingHostTransport> transport_ = std::make_shared<Engine::RecordingHostTransport>();
};

const std::string kPage = "fjw://quize/page/";
// The usual three display flags. Cases whose flags come from arguments spell them out instead,
// such as the video list that passes 0 for FjwScreenFull.
const std::string kFull = "hideNativeTitleBar=1&FjwScreenFull=1&hideStatus=1";

// The cases share a few rules. A non-empty jump address replaces the built one completely, while
// an empty or null one leaves it in use. Null texts are written as empty values, so a null book id
// gives "bookId=&". A non-empty source adds enterSource at the end, and an empty source adds
// nothing. Opening from the plaza adds pageFrom=gamePlaza, to jump addresses too, and sets
// isOpenView to 1.
TEST_F(FJWSDKPagesTest, EveryPageOperationSendsItsAddressAndFlags) {
    // The arguments differ within a case so that a mix-up shows. For OpenTest the numbers 4, 0, 1,
    // 0, 6 must land in type, hideNativeTitleBar, FjwScreenFull, hideStatus and resourceType, in
    // that order.
    Check({
        {"SwitchGrade", [] { FJWSDK::QuizeSwitchGrade(2, -3); }, kPage + "switchbook?subjectId=2&gradeId=-3&" + kFull, 1, 0},
        {"SwitchGradeJumpUrl", [] { FJWSDK::QuizeSwitchGrade(2, 3, "https://a/b?c=1"); }, "https://a/b?c=1", 1, 0},
        {"SwitchUnit", [] { FJWSDK::QuizeSwitchUnit("b7", ""); }, kPage + "switchunit?bookId=b7&" + kFull, 1, 0},
        {"SwitchUnitNullTexts", [] { FJWSDK::QuizeSwitchUnit(std::nullopt, std::nullopt); },
         kPage + "switchunit?bookId=&" + kFull, 1, 0},
        {"StudyMode", [] { FJWSDK::QuizeOpenStudyMode(); }, kPage + "studymode?" + kFull, 1, 0},
        {"OpenTest", [] { FJWSDK::QuizeOpenTest("b", "u", 4, 0, 1, 0, 6, "f9", "", "src"); },
         kPage +
             "examtest?bookId=b&unitId=u&type=4&hideNativeTitleBar=0&FjwScreenFull=1&hideStatus=0&resourceType=6&"
             "isGuide=0&featureType=f9&enterSource=src",
         0, 0},
        {"OpenTestNullTextsEmptySource",
         [] { FJWSDK::QuizeOpenTest(std::nullopt, std::nullopt, 1, 1, 1, 1, 10, std::nullopt, std::nullopt, ""); },
         kPage +
             "examtest?bookId=&unitId=&type=1&hideNativeTitleBar=1&FjwScreenFull=1&hideStatus=1&resourceType=10&"
             "isGuide=0&featureType=",
         0, 0},
        {"MathTest", [] { FJWSDK::QuizeOpenMathTest("b", "u", 3, 1, "f", ""); },
         kPage +
             "exammc?bookId=b&unitId=u&resourceType=3&isGuide=1&" + kFull + "&VhdnNoHideLoading=1&featureType=f",
         0, 0},
        {"MathTestFromPlaza", [] { FJWSDK::QuizeOpenMathTest("b", "u", 10, 0, "f", "", "plaza"); },
         kPage + "exammc?bookId=b&unitId=u&resourceType=10&isGuide=0&" + kFull +
             "&VhdnNoHideLoading=1&featureType=f&pageFrom=gamePlaza&enterSource=plaza",
         0, 1},
        {"MathTestJumpUrlWithoutQuery", [] { FJWSDK::QuizeOpenMathTest("b", "u", 10, 0, "f", "app://x", "s"); },
         "app://x&pageFrom=gamePlaza&enterSource=s", 0, 1},
        {"AdvanceVideoList", [] { FJWSDK::QuizeOpenAdvanceVideoList("b", "u", "p", 1, 0, 1); },
         kPage + "coursevideo?bookId=b&unitId=u&pageType=p&hideNativeTitleBar=1&FjwScreenFull=0&hideStatus=1", 0, 0},
        {"AccurateStudyVideoList", [] { FJWSDK::QuizeOpenAccurateStudyVideoList("b", "u", "c", "f", "", "s"); },
         kPage + "lessonvedio?bookId=b&unitId=u&pageType=c&" + kFull + "&featureType=f&enterSource=s", 0, 0},
        {"AccurateStudyVideoListJumpUrl",
         [] { FJWSDK::QuizeOpenAccurateStudyVideoList("b", "u", "c", "f", "https://j?x=1", std::nullopt); },
         "https://j?x=1", 0, 0},
        {"ParentCenter", [] { FJWSDK::OpenParentCenter(); }, kPage + "par-set?" + kFull, 0, 0},
        {"ParentCenterFromPlaza", [] { FJWSDK::OpenParentCenter(true); },
         kPage + "par-set?" + kFull + "&pageFrom=gamePlaza", 0, 1},
        {"UserCenter", [] { FJWSDK::OpenUserCenter(); }, kPage + "personal?" + kFull, 0, 0},
        {"UserCenterJumpUrlFromPlaza", [] { FJWSDK::OpenUserCenter(true, "https://me"); },
         "https://me&pageFrom=gamePlaza", 0, 1},
        {"SettingsCenter", [] { FJWSDK::OpenSettingsCenter(true); },
         kPage + "setting?" + kFull + "&pageFrom=gamePlaza", 0, 1},
        {"FeedsLike", [] { FJWSDK::OpenFeedsLike(); },
         kPage + "feeds?hideNativeTitleBar=1&FjwScreenFull=1&feedsType=like", 0, 0},
        {"TaskLink", [] { FJWSDK::OpenTaskLink("https://t?id=1", std::nullopt); }, "https://t?id=1", 0, 1},
    });
}

// With an entry source the link gets enterSource and then featureType once more, its value read
// from the address itself. Without a source the address is sent untouched.
TEST_F(FJWSDKPagesTest, TaskLinkRepeatsItsFeatureTypeAfterAnEntrySource) {
    // The address is read piece by piece and the last featureType decides: 1 followed by 2 repeats
    // 2. A bare featureType without an equals sign counts as empty, so it overrides the 3 before
    // it. With none in the address the repeated value is empty, and the suffix starts with '&'
    // even on an empty address.
    Check({
        {"NoSourceKeepsTheAddress", [] { FJWSDK::OpenTaskLink("https://t?a=1&featureType=7", ""); },
         "https://t?a=1&featureType=7", 0, 1},
        {"FeatureTypePiece", [] { FJWSDK::OpenTaskLink("https://t?a=1&featureType=7&b=2", "home"); },
         "https://t?a=1&featureType=7&b=2&enterSource=home&featureType=7", 0, 1},
        {"NoFeatureType", [] { FJWSDK::OpenTaskLink("https://t?a=1", "home"); },
         "https://t?a=1&enterSource=home&featureType=", 0, 1},
        {"LastPieceWins", [] { FJWSDK::OpenTaskLink("https://t?featureType=1&featureType=2", "s"); },
         "https://t?featureType=1&featureType=2&enterSource=s&featureType=2", 0, 1},
        {"NamedWithoutEqualsIsEmpty", [] { FJWSDK::OpenTaskLink("https://t?featureType=3&featureType", "s"); },
         "https://t?featureType=3&featureType&enterSource=s&featureType=", 0, 1},
        {"FirstPieceAfterQuestionMark", [] { FJWSDK::OpenTaskLink("https://t?featureType=5", "s"); },
         "https://t?featureType=5&enterSource=s&featureType=5", 0, 1},
        {"EmptyAddress", [] { FJWSDK::OpenTaskLink("", "s"); }, "&enterSource=s&featureType=", 0, 1},
    });
}

TEST_F(FJWSDKPagesTest, ATaskLinkWithoutAnAddressIsRefusedAndSendsNothing) {
    // Null and empty are different here: an empty address is still sent, as the EmptyAddress case
    // shows, but a null one throws.
    EXPECT_THROW(FJWSDK::OpenTaskLink(std::nullopt, "s"), std::invalid_argument);
    // The exception has to come before the host call, so that a refused link leaves no trace on
    // the host's side.
    EXPECT_TRUE(transport_->Arguments().empty());
}

}  // namespace
