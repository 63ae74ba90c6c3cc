#pragma once

#include <cstdint>
#include <span>

namespace vq {

// How the reply to one request stands. A serial line without sequence numbers ties an answer
// to its request only by place: right behind the request's own echo, in the one request that
// may be answered at a time. A reply that breaks that tie is out of step, and its own answer
// may still be on its way.
enum class Standing : std::uint8_t {
    Accepted,   // the exact echo, then an accepted token
    Refused,    // the exact echo, then the radio's "NG"
    OutOfStep,  // too short, an echo that differs, or a token this request cannot get
};

struct ReplyJudgement {
    Standing standing;
    // The token behind the echo; ReplyUnknown when the reply is short or the echo differs.
    std::int16_t code;
};

// Judges the count bytes received for the request sent, whose four-byte token sits right
// behind its echo and which is whole at expected bytes; accepted lists the tokens that end
// the request's attempts.
ReplyJudgement JudgeReply(std::span<const std::uint8_t> received, int count, int expected,
                          std::span<const std::uint8_t> sent,
                          std::span<const std::int16_t> accepted);

}  // namespace vq
