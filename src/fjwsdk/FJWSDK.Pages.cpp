// The host page operations of FJWSDK: each builds a page address and opens it full screen with
// one sized web view call.
#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "src/fjwsdk/FJWSDK.h"
#include "src/fjwsdk/OpenSizedWebPageCall.h"

namespace {

using PageText = FJWSDK::PageText;

// The query of the pages that take no values.
constexpr std::string_view kFullScreenQuery = "hideNativeTitleBar=1&FjwScreenFull=1&hideStatus=1";
// The leading "&" means that these pieces continue a query and cannot start one.
constexpr std::string_view kEnterSourceMember = "&enterSource=";
constexpr std::string_view kFeatureTypeMember = "&featureType=";
constexpr std::string_view kFeatureTypeName = "featureType";
constexpr std::string_view kFeatureTypeKey = "featureType=";

// A null text is written as nothing.
std::string_view Text(const PageText& text) { return text ? std::string_view(*text) : std::string_view(); }

bool IsNullOrEmpty(const PageText& text) { return !text || text->empty(); }

// The common end of the page operations. The opacity flag is inverted on the way: needOpaque true
// is sent as isBgTransparent 0.
void SendFullScreen(std::string address, bool needOpaque, bool openView) {
    OpenSizedWebPageCall call;
    call.detail.webUrl = std::move(address);
    call.detail.frame = {0, 0, 0, 0};
    call.detail.isBgTransparent = needOpaque ? 0 : 1;
    call.detail.needFullScreen = 1;
    call.detail.isOpenView = openView ? 1 : 0;
    FJWSDK::CallNative(call);
}

// The value after "featureType=" in the last "&" piece naming the feature type; a piece that names
// it without "featureType=" gives an empty value.
std::string FeatureTypeOf(std::string_view url) {
    // Each later match overwrites the value, so the last one wins:
    // "p?featureType=1&x=2&featureType=3" gives "3". Pieces are cut at "&" only, so the first one
    // still contains the path and the "?"; the key is therefore searched for inside the piece, not
    // just at its start.
    std::string value;
    if (url.find(kFeatureTypeName) == std::string_view::npos) return value;
    std::size_t start = 0;
    // The last piece ends at the text's size, which moves start to size + 1 and ends the loop.
    // After a trailing "&", start equals the size; substr accepts that and gives an empty piece.
    while (start <= url.size()) {
        const std::size_t end = std::min(url.find('&', start), url.size());
        const std::string_view piece = url.substr(start, end - start);
        if (piece.find(kFeatureTypeName) != std::string_view::npos) {
            const std::size_t key = piece.find(kFeatureTypeKey);
            value = key == std::string_view::npos ? std::string()
                                                  : std::string(piece.substr(key + kFeatureTypeKey.size()));
        }
        start = end + 1;
    }
    return value;
}

}  // namespace

// Opens the given url if there is one, else an address built from prefix, action and query. A
// non-empty url replaces the built address entirely, so the action and the query go unused.
// isFromPlaza has two effects: it adds the suffix to either kind of address and sets the call's
// isOpenView flag.
void FJWSDK::QuizeSendCommand(bool needOpaque, bool isFromPlaza, std::string_view action,
                              std::string_view finalUrlWithoutPrefix, const PageText& url,
                              const PageText& enterSource) {
    std::string address = IsNullOrEmpty(url) ? fmt::format("{}{}?{}", kPageAddressPrefix, action, finalUrlWithoutPrefix)
                                             : *url;
    if (isFromPlaza) address += kFromPlazaSuffix;
    // The built address already has its "?", so the member can follow with "&"; a given url has to
    // bring its own query. A null or empty source adds nothing.
    if (!IsNullOrEmpty(enterSource)) {
        address += kEnterSourceMember;
        address += *enterSource;
    }
    SendFullScreen(std::move(address), needOpaque, isFromPlaza);
}

// Sends the address as given, with isOpenView set and no plaza suffix. A null url becomes an empty
// address and the call still goes out.
void FJWSDK::QuizeSendTaskCommand(bool needOpaque, const PageText& url) {
    SendFullScreen(std::string(Text(url)), needOpaque, true);
}

void FJWSDK::QuizeSwitchGrade(std::int32_t subjectId, std::int32_t gradeId, const PageText& jumpUrl) {
    // For subject 2 and grade 5 the query starts "subjectId=2&gradeId=5". It is built in any case
    // but takes effect only when jumpUrl is null or empty.
    const std::string query =
        fmt::format("subjectId={}&gradeId={}&hideNativeTitleBar=1&FjwScreenFull=1&hideStatus=1", subjectId, gradeId);
    QuizeSendCommand(false, false, "switchbook", query, jumpUrl);
}

void FJWSDK::QuizeSwitchUnit(const PageText& bookId, const PageText& jumpUrl) {
    // A null bookId keeps its key and leaves the value empty, giving
    // "bookId=&hideNativeTitleBar=1" and so on.
    const std::string query = fmt::format("bookId={}&hideNativeTitleBar=1&FjwScreenFull=1&hideStatus=1", Text(bookId));
    QuizeSendCommand(false, false, "switchunit", query, jumpUrl);
}

void FJWSDK::QuizeOpenStudyMode() { QuizeSendCommand(false, false, "studymode", kFullScreenQuery); }

void FJWSDK::QuizeOpenTest(const PageText& bookId, const PageText& unitId, std::int32_t type,
                           std::int32_t hideNativeTitleBar, std::int32_t fjwScreenFull, std::int32_t hideStatus,
                           std::int32_t resourceType, const PageText& featureType, const PageText& jumpUrl,
                           const PageText& enterSource) {
    // The title bar, screen and status flags come from the caller here, while isGuide is fixed at
    // 0; QuizeOpenMathTest does it the other way round.
    const std::string query = fmt::format(
        "bookId={}&unitId={}&type={}&hideNativeTitleBar={}&FjwScreenFull={}&hideStatus={}&resourceType={}&isGuide=0&"
        "featureType={}",
        Text(bookId), Text(unitId), type, hideNativeTitleBar, fjwScreenFull, hideStatus, resourceType, Text(featureType));
    QuizeSendCommand(true, false, "examtest", query, jumpUrl, enterSource);
}

void FJWSDK::QuizeOpenMathTest(const PageText& bookId, const PageText& unitId, std::int32_t resourceType,
                               std::int32_t isGuide, const PageText& featureType, const PageText& jumpUrl,
                               const PageText& enterSource) {
    const std::string query = fmt::format(
        "bookId={}&unitId={}&resourceType={}&isGuide={}&hideNativeTitleBar=1&FjwScreenFull=1&hideStatus=1&"
        "VhdnNoHideLoading=1&featureType={}",
        Text(bookId), Text(unitId), resourceType, isGuide, Text(featureType));
    // The resource type also decides the plaza handling: kPlazaResourceType adds the plaza suffix
    // and sets isOpenView, any other value does neither.
    QuizeSendCommand(true, resourceType == kPlazaResourceType, "exammc", query, jumpUrl, enterSource);
}

void FJWSDK::QuizeOpenAdvanceVideoList(const PageText& bookId, const PageText& unitId, const PageText& pageType,
                                       std::int32_t hideNativeTitleBar, std::int32_t fjwScreenFull,
                                       std::int32_t hideStatus) {
    const std::string query =
        fmt::format("bookId={}&unitId={}&pageType={}&hideNativeTitleBar={}&FjwScreenFull={}&hideStatus={}", Text(bookId),
                    Text(unitId), Text(pageType), hideNativeTitleBar, fjwScreenFull, hideStatus);
    // Passes no jump address and no enter source, unlike the other video list below.
    QuizeSendCommand(true, false, "coursevideo", query);
}

void FJWSDK::QuizeOpenAccurateStudyVideoList(const PageText& bookId, const PageText& unitId, const PageText& course,
                                             const PageText& featureType, const PageText& jumpUrl,
                                             const PageText& enterSource) {
    // The course is sent under the key pageType, the same key QuizeOpenAdvanceVideoList uses for
    // its page type.
    const std::string query =
        fmt::format("bookId={}&unitId={}&pageType={}&hideNativeTitleBar=1&FjwScreenFull=1&hideStatus=1&featureType={}",
                    Text(bookId), Text(unitId), Text(course), Text(featureType));
    QuizeSendCommand(true, false, "lessonvedio", query, jumpUrl, enterSource);
}

void FJWSDK::OpenParentCenter(bool isFromPlaza) { QuizeSendCommand(true, isFromPlaza, "par-set", kFullScreenQuery); }

void FJWSDK::OpenUserCenter(bool isFromPlaza, const PageText& jumpUrl) {
    QuizeSendCommand(true, isFromPlaza, "personal", kFullScreenQuery, jumpUrl);
}

void FJWSDK::OpenSettingsCenter(bool isFromPlaza) { QuizeSendCommand(true, isFromPlaza, "setting", kFullScreenQuery); }

void FJWSDK::OpenFeedsLike(bool isFromPlaza) {
    // Spells out its own query because it differs from kFullScreenQuery: it adds feedsType=like
    // and leaves out hideStatus.
    QuizeSendCommand(true, isFromPlaza, "feeds", "hideNativeTitleBar=1&FjwScreenFull=1&feedsType=like");
}

// Opens a ready-made task address, always opaque. Without an enter source the address goes out
// untouched.
void FJWSDK::OpenTaskLink(const PageText& url, const PageText& enterSource) {
    // Reading an empty optional is undefined, so null is refused before the first use; an empty
    // text passes.
    if (!url) throw std::invalid_argument("a task link needs an address");
    std::string address = *url;
    if (!IsNullOrEmpty(enterSource)) {
        // The feature type is read from the original url and repeated after the source:
        // "p?featureType=3" with source "home" becomes
        // "p?featureType=3&enterSource=home&featureType=3". If the url names no feature type, the
        // added member has an empty value.
        address += fmt::format("{}{}{}{}", kEnterSourceMember, *enterSource, kFeatureTypeMember, FeatureTypeOf(*url));
    }
    QuizeSendTaskCommand(true, address);
}
