/*
 * Checks the Bybit signing helpers against fixed vectors: HMAC-SHA256 hex digests for REST
 * requests and WebSocket auth, the plain text a REST signature is taken over, query-string
 * building, and the masking of API keys for logs.
 */
#include "data/bybit/bybit_signature.h"

#include <gtest/gtest.h>

namespace stelmar {
namespace {

// Expected digests come from the openssl command line, e.g.
//   printf '%s' '1658384314791XXXXXXXXXX20000category=linear&limit=50' |
//     openssl dgst -sha256 -hmac 'YYYYYYYYYYYYYYYY'
TEST(BybitSignatureTest, MatchesIndependentlyComputedVectors)
{
    // signRest takes key, secret, query or body, and timestamp; its digest is taken over the same
    // text that restPayload builds, as the openssl line above shows.
    EXPECT_EQ(BybitSignature::signRest("XXXXXXXXXX", "YYYYYYYYYYYYYYYY", "category=linear&limit=50",
                                       "1658384314791"),
              "12db6490acdc4d62d1fb967b8bf0577eb6f89e1ca4612f6bc3e817dee3008f40");
    // A JSON body is signed exactly like a query string, since the payload is treated as opaque
    // text.
    EXPECT_EQ(BybitSignature::signRest("XXXXXXXXXX", "YYYYYYYYYYYYYYYY",
                                       R"({"category":"linear","symbol":"BTCUSDT","qty":"0.5"})",
                                       "1658384314791"),
              "e95cbb004393336c0419bba9ec929f33e591e37f7ba0e1886f68a06a0af58594");
    // The WebSocket auth signature depends only on the secret and an expiry in milliseconds, with
    // no key or query.
    EXPECT_EQ(BybitSignature::signWsAuth("YYYYYYYYYYYYYYYY", 1662350400000),
              "d748b96a9133fdc3712154af4f194493c9bf00ca9b717115eb127fc1ad4f336a");
    // UTF-8 bytes of message and key.
    EXPECT_EQ(BybitSignature::hmacHex("сообщение", "ключ"),
              "ffd502332c126c0ce770304a67e56027530b13e5f02f1d3e87677865eb25eb7f");
}

TEST(BybitSignatureTest, RestPayloadIsAPlainConcatenation)
{
    // The order is timestamp, key, a fixed 20000, then the query: "123" + "key" + "20000" + "a=1".
    // An empty query leaves the text ending after 20000.
    EXPECT_EQ(BybitSignature::restPayload("key", "a=1", "123"), "123key20000a=1");
    EXPECT_EQ(BybitSignature::restPayload("key", "", "123"), "123key20000");
}

TEST(BybitSignatureTest, BuildsQueriesInGivenOrder)
{
    struct Case {
        BybitQuery params;
        std::string expected;
    };
    // Parameters with empty values are dropped and the given order is kept without sorting. Spaces
    // become '+', the unreserved -._~ and alphanumerics pass as they are, and every other byte is
    // percent-encoded from its UTF-8 form, so ж becomes %D0%B6.
    const Case cases[] = {
        {{}, ""},
        {{{"a", ""}, {"b", ""}}, ""},
        {{{"category", "linear"}, {"symbol", ""}, {"limit", "50"}}, "category=linear&limit=50"},
        {{{"z", "1"}, {"a", "2"}}, "z=1&a=2"},
        {{{"q", "a b/c"}}, "q=a+b%2Fc"},
        {{{"q", "-._~AZaz09"}}, "q=-._~AZaz09"},
        {{{"q", "x&y=z#?%+"}}, "q=x%26y%3Dz%23%3F%25%2B"},
        {{{"q", "ж"}}, "q=%D0%B6"},
        {{{"cursor", "page=2&x"}, {"limit", "1"}}, "cursor=page%3D2%26x&limit=1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BybitSignature::buildQuery(c.params), c.expected);
    }
}

TEST(BybitSignatureTest, MasksApiKeys)
{
    // Keys of four characters or fewer become only "****"; longer keys keep their last four, so
    // "abcde" gives "****bcde".
    EXPECT_EQ(maskApiKey(""), "****");
    EXPECT_EQ(maskApiKey("abcd"), "****");
    EXPECT_EQ(maskApiKey("abcde"), "****bcde");
    EXPECT_EQ(maskApiKey("0123456789ABCDEF"), "****CDEF");
}

} // namespace
} // namespace stelmar
