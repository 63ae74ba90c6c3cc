#include "reply_judgement.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "reply_codes.h"

namespace vq {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(JudgeReply, OnlyTheExactEchoThenAnAcceptedTokenOrNgIsInStep) {
    const Bytes sent = Of("REQUEST");
    constexpr std::array<std::int16_t, 2> accepts{ReplyOk, ReplyPg};
    struct Case {
        const char* what;
        std::string received;
        int count;  // -1: all received
        Standing standing;
        std::int16_t code;
    };
    const std::vector<Case> cases = {
        {"accepted token", "REQUESTPG\r\n", -1, Standing::Accepted, ReplyPg},
        {"OK accepted too", "REQUESTOK\r\n", -1, Standing::Accepted, ReplyOk},
        {"bytes behind the token change nothing", "REQUESTPG\r\n\x80\x80", -1, Standing::Accepted,
         ReplyPg},
        {"the radio's refusal", "REQUESTNG\r\n", -1, Standing::Refused, ReplyNg},
        {"a token another request gets", "REQUESTBE\r\n", -1, Standing::OutOfStep, ReplyBe},
        {"an unknown token", std::string("REQUEST\0\0PG", 11), -1, Standing::OutOfStep,
         ReplyUnknown},
        {"one echo byte differs", "REQUEsTPG\r\n", -1, Standing::OutOfStep, ReplyUnknown},
        {"noise ahead of the echo", "\x80REQUESTPG\r", -1, Standing::OutOfStep, ReplyUnknown},
        {"short by count, whatever is in the buffer", "REQUESTPG\r\n", 10, Standing::OutOfStep,
         ReplyUnknown},
    };
    for (const Case& c : cases) {
        const Bytes received = Of(c.received);
        const int count = c.count < 0 ? static_cast<int>(received.size()) : c.count;
        const ReplyJudgement judged = JudgeReply(received, count, 11, sent, accepts);
        EXPECT_EQ(judged.standing, c.standing) << c.what;
        EXPECT_EQ(judged.code, c.code) << c.what;
    }
}

}  // namespace
}  // namespace vq
