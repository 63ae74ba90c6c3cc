#include "reply_judgement.h"

#include <algorithm>

#include "link.h"
#include "reply_codes.h"

namespace vq {

ReplyJudgement JudgeReply(std::span<const std::uint8_t> received, int count, int expected,
                          std::span<const std::uint8_t> sent,
                          std::span<const std::int16_t> accepted) {
    if (count < expected || !EchoMatches(received, sent)) {
        return {Standing::OutOfStep, ReplyUnknown};
    }
    const std::int16_t code = ClassifyReply(received, sent.size());
    if (std::ranges::find(accepted, code) != accepted.end()) return {Standing::Accepted, code};
    if (code == ReplyNg) return {Standing::Refused, code};
    return {Standing::OutOfStep, code};
}

}  // namespace vq
