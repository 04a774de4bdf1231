/*
 * Checks how BybitException sorts failures into kinds and builds its texts: the return-code
 * classifier, the api, http and network factories, the 200-unit clip of bodies, displayMessage
 * with its code suffix and auth hint, and the order-gone and duplicate checks. Each test builds
 * exceptions through the static factories and reads them back through their accessors, so no
 * network or shared state is involved.
 */
#include "data/bybit/bybit_error.h"

#include <gtest/gtest.h>

#include <string>

namespace stelmar {
namespace {

TEST(BybitErrorTest, ClassifiesReturnCodes)
{
    // One row of the table: a return code and the kind that both classifyRetCode and an api
    // exception built from that code must yield.
    struct Case {
        std::int64_t code;
        BybitErrorKind kind;
    };
    // Codes outside the timestamp, auth and transient groups, including 0 and -1, fall to
    // business, so the table also pins the default branch.
    const Case cases[] = {
        {10002, BybitErrorKind::timestamp}, {10003, BybitErrorKind::auth},
        {10004, BybitErrorKind::auth},      {10005, BybitErrorKind::auth},
        {10010, BybitErrorKind::auth},      {33004, BybitErrorKind::auth},
        {10006, BybitErrorKind::transient}, {10018, BybitErrorKind::transient},
        {10429, BybitErrorKind::transient}, {170007, BybitErrorKind::transient},
        {131204, BybitErrorKind::transient}, {10016, BybitErrorKind::transient},
        {110001, BybitErrorKind::business}, {10001, BybitErrorKind::business},
        {0, BybitErrorKind::business},      {-1, BybitErrorKind::business},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BybitException::classifyRetCode(c.code), c.kind) << c.code;
        // Building through api must reach the same kind as the static classifier. An api error
        // carries a retCode but no HTTP status.
        const auto error = BybitException::api("/v5/order/create", c.code, "refused");
        EXPECT_EQ(error.kind(), c.kind) << c.code;
        EXPECT_EQ(error.retCode(), c.code);
        EXPECT_FALSE(error.httpStatus().has_value());
    }
}

TEST(BybitErrorTest, ApiErrorWithEmptyMessageSaysBybitError)
{
    // An empty message is replaced with the generic wording, while displayMessage still appends
    // the code, giving "Bybit error (retCode 10001)".
    const auto error = BybitException::api("/v5/position/list", 10001, "");
    EXPECT_EQ(error.message(), "Bybit error");
    EXPECT_EQ(error.displayMessage(), "Bybit error (retCode 10001)");
    EXPECT_EQ(error.endpoint(), "/v5/position/list");
}

TEST(BybitErrorTest, ClassifiesHttpStatuses)
{
    struct Case {
        int status;
        BybitErrorKind kind;
    };
    // 403, 429 and the 5xx statuses are transient; other 4xx statuses and a 302 redirect are
    // business errors.
    const Case cases[] = {
        {403, BybitErrorKind::transient}, {429, BybitErrorKind::transient},
        {500, BybitErrorKind::transient}, {503, BybitErrorKind::transient},
        {400, BybitErrorKind::business},  {401, BybitErrorKind::business},
        {404, BybitErrorKind::business},  {302, BybitErrorKind::business},
    };
    for (const auto& c : cases) {
        // An http error has a status but no retCode, the mirror of the api case above.
        const auto error = BybitException::http(c.status, "", "/v5/market/time");
        EXPECT_EQ(error.kind(), c.kind) << c.status;
        EXPECT_EQ(error.httpStatus(), c.status);
        EXPECT_FALSE(error.retCode().has_value());
    }
    // An empty body leaves only "HTTP 503"; a non-empty body follows a colon.
    EXPECT_EQ(BybitException::http(503, "", "/x").message(), "HTTP 503");
    EXPECT_EQ(BybitException::http(502, "bad gateway", "/x").message(), "HTTP 502: bad gateway");
}

TEST(BybitErrorTest, ClipsLongBodiesAt200Units)
{
    // Length is counted in UTF-16 units, not bytes: 200 units pass unchanged, and a 201st unit
    // cuts the text to 200 units plus an ellipsis.
    const std::string exact(200, 'a');
    EXPECT_EQ(BybitException::clip(exact), exact);
    EXPECT_EQ(BybitException::clip(exact + "b"), exact + "\u2026");
    EXPECT_EQ(BybitException::http(500, exact + "b", "/x").message(),
              "HTTP 500: " + exact + "\u2026");

    // Cyrillic letters are one UTF-16 unit each, though two bytes in UTF-8.
    std::string cyrillic;
    for (int i = 0; i < 200; ++i) {
        cyrillic += "ж";
    }
    EXPECT_EQ(BybitException::clip(cyrillic), cyrillic);
    EXPECT_EQ(BybitException::clip(cyrillic + "ж"), cyrillic + "\u2026");

    // A character outside the BMP takes two units and is never split.
    const std::string head(199, 'a');
    // 199 ASCII units plus a two-unit emoji would make 201, so the emoji is dropped whole rather
    // than split, leaving 199 units and the ellipsis. With 198 units the emoji fits exactly at
    // 200.
    EXPECT_EQ(BybitException::clip(head + "\U0001F600" + "z"), head + "\u2026");
    EXPECT_EQ(BybitException::clip(head + "\U0001F600"), head + "\u2026");
    EXPECT_EQ(BybitException::clip(std::string(198, 'a') + "\U0001F600"),
              std::string(198, 'a') + "\U0001F600");
}

TEST(BybitErrorTest, DisplayMessageAddsCodeAndAuthHint)
{
    // An auth exception built directly, with no retCode, gets only the hint after a dash.
    const BybitException missingKey("API-ключ не задан", BybitErrorKind::auth, "/v5/position/list");
    EXPECT_EQ(missingKey.displayMessage(),
              "API-ключ не задан \u2014 проверьте API-ключ и его права");

    // For an api auth error the code comes before the hint: message, then "(retCode 10003)", then
    // the dash and the hint.
    const auto refused = BybitException::api("/v5/position/list", 10003, "API key is invalid.");
    EXPECT_EQ(refused.displayMessage(),
              "API key is invalid. (retCode 10003) \u2014 проверьте API-ключ и его права");

    // A business http error gets neither a code nor a hint.
    const auto http = BybitException::http(404, "", "/v5/nothing");
    EXPECT_EQ(http.displayMessage(), "HTTP 404");

    // Network errors are transient. toString and what() both prefix the class name and end with
    // the endpoint in brackets.
    const auto timeout = BybitException::network("таймаут 10s", "/v5/position/list");
    EXPECT_EQ(timeout.toString(), "BybitException: таймаут 10s [/v5/position/list]");
    EXPECT_STREQ(timeout.what(), "BybitException: таймаут 10s [/v5/position/list]");
    EXPECT_EQ(timeout.kind(), BybitErrorKind::transient);
}

TEST(BybitErrorTest, OrderGoneAndDuplicateNeedAReturnCode)
{
    // Every order-gone code also classifies as business, and the order-gone and duplicate checks
    // never both hold for one code.
    for (const std::int64_t code : {110001, 110008, 110010, 170142, 170190, 170213, 700004}) {
        const auto error = BybitException::api("/v5/order/cancel", code, "gone");
        EXPECT_TRUE(error.isOrderGone()) << code;
        EXPECT_FALSE(error.isDuplicateOrder()) << code;
        EXPECT_EQ(error.kind(), BybitErrorKind::business);
    }
    for (const std::int64_t code : {110072, 170141}) {
        const auto error = BybitException::api("/v5/order/create", code, "duplicate");
        EXPECT_TRUE(error.isDuplicateOrder()) << code;
        EXPECT_FALSE(error.isOrderGone()) << code;
    }
    // The flags read only a retCode: a network error or an http body that merely contains such a
    // number as text never sets them.
    const auto noCode = BybitException::network("110001 order not exists", "/v5/order/cancel");
    EXPECT_FALSE(noCode.isOrderGone());
    EXPECT_FALSE(noCode.isDuplicateOrder());
    EXPECT_FALSE(BybitException::http(404, "110072", "/x").isDuplicateOrder());
}

} // namespace
} // namespace stelmar
