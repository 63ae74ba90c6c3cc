#include "reply_timing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vq::sim {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

Response EchoAndAnswer(const std::string& echo, const std::string& answer) {
    Response response;
    response.chunks.push_back({Bytes(echo.begin(), echo.end()), 0ms, false});
    response.chunks.push_back({Bytes(answer.begin(), answer.end()), 0ms, true});
    return response;
}

// Two requests 100 ms apart, the second sent before the first is answered; the line's queue
// as (bytes, due from the first request) in the order the bytes go out.
TEST(ReplyTiming, SlowRadioEchoesAtOnceAndAnswersOneRequestAtATime) {
    struct Case {
        const char* name;
        std::optional<Ms> slow;
        Ms late;
        std::vector<std::pair<std::string, Ms>> line;
    };
    const std::vector<Case> cases = {
        {"late: the second echo waits behind the first answer",
         std::nullopt,
         300ms,
         {{"A", 0ms}, {"a", 300ms}, {"B", 300ms}, {"b", 400ms}}},
        {"slow: the second echo overtakes, its answer waits for the first",
         300ms,
         0ms,
         {{"A", 0ms}, {"B", 100ms}, {"a", 300ms}, {"b", 600ms}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyTiming timing(c.slow);
        LineQueue line;
        const auto t0 = ReplyTiming::Clock::time_point{} + 1h;
        for (const auto& [request, at] : {std::pair{std::string("A"), 0ms}, {"B", 100ms}}) {
            Response response = EchoAndAnswer(request, std::string(1, request[0] + 32));
            response.chunks[1].delay = c.late;
            timing.queue(response, t0 + at, line);
        }
        std::vector<std::pair<std::string, Ms>> queued;
        for (const QueuedBytes& q : line) {
            queued.emplace_back(std::string(q.bytes.begin(), q.bytes.end()),
                                std::chrono::duration_cast<Ms>(q.due - t0));
        }
        EXPECT_EQ(queued, c.line);
    }

    // A radio idle again answers its next request the full time after it.
    ReplyTiming timing(300ms);
    LineQueue line;
    const auto t0 = ReplyTiming::Clock::time_point{} + 1h;
    timing.queue(EchoAndAnswer("A", "a"), t0, line);
    timing.queue(EchoAndAnswer("C", "c"), t0 + 1000ms, line);
    EXPECT_EQ(line.back().due - t0, 1300ms);
}

}  // namespace
}  // namespace vq::sim
