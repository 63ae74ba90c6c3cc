#include "reply_timing.h"

#include <algorithm>

namespace vq::sim {

void ReplyTiming::queue(const Response& response, Clock::time_point now, LineQueue& line,
                        bool answered) {
    for (std::size_t i = 0; i < response.chunks.size(); ++i) {
        const auto& chunk = response.chunks[i];
        const bool endsAnswer = answered && i + 1 == response.chunks.size();
        if (!m_slow) {
            m_lastDue = std::max(m_lastDue, now + chunk.delay);
            line.push_back({m_lastDue, chunk.bytes, 0, endsAnswer});
        } else if (chunk.answer) {
            m_radioFreeAt = std::max(m_radioFreeAt, now) + *m_slow + chunk.delay;
            line.push_back({m_radioFreeAt, chunk.bytes, 0, endsAnswer});
        } else {
            // Behind what is going out already, ahead of the answers not yet worked out.
            const auto waiting = std::find_if(line.begin(), line.end(), [&](const QueuedBytes& q) {
                return q.sent == 0 && q.due > now;
            });
            line.insert(waiting, {now, chunk.bytes, 0, endsAnswer});
        }
    }
}

}  // namespace vq::sim
