#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

#include "simulated_radio.h"

namespace vq::sim {

// Bytes waiting for their time to go on the line.
struct QueuedBytes {
    std::chrono::steady_clock::time_point due;
    Bytes bytes;
    std::size_t sent = 0;
    bool endsAnswer = false;  // the last chunk of the answer to a whole request
};
using LineQueue = std::deque<QueuedBytes>;

// When what the radio returns goes on the line. By default the line keeps its order: a chunk
// never overtakes one queued before it, so the echo of a request sent meanwhile waits behind
// a late answer. A slow radio echoes at once and works on one request at a time: each answer
// goes `slow` after its request arrived or after the answer before it, whichever is later,
// and echoes go ahead of the answers still being worked on.
class ReplyTiming {
  public:
    using Clock = std::chrono::steady_clock;

    explicit ReplyTiming(std::optional<std::chrono::milliseconds> slow = {}) : m_slow(slow) {}

    // Queues what the radio returned for the bytes that arrived at `now`; answered tells
    // whether they completed a request, whose answer then ends with the last chunk.
    void queue(const Response& response, Clock::time_point now, LineQueue& line,
               bool answered = false);

  private:
    std::optional<std::chrono::milliseconds> m_slow;
    Clock::time_point m_lastDue{};
    Clock::time_point m_radioFreeAt{};
};

}  // namespace vq::sim
