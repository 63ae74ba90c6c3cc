#pragma once

#include <chrono>
#include <optional>

namespace vq::sim {

// When the simulated radio is on the line: a radio that an operator attaches and removes, on
// a schedule, on a signal, or after so many requests. While it is absent nothing answers, not
// even the echo; each attachment brings a fresh radio with its flash erased.
struct PresenceOptions {
    bool absentAtStart = false;
    // How long an attached radio stays before it is removed; none: until something else
    // removes it.
    std::optional<std::chrono::milliseconds> presentFor;
    // How long after a removal a fresh radio is attached; none: only on a signal.
    std::optional<std::chrono::milliseconds> absentFor;
    // Removed when the Nth request since the start arrives, before it is answered: a radio
    // pulled in a job. Once only, so that the radios after it can show the slot recovers.
    std::optional<int> removeAfterRequests;
    // Removed once a flash connection has ended and its answer has gone out: an operator who
    // takes each radio away when it is done.
    bool removeAfterEnd = false;
};

// The schedule of presence, apart from the line, so that it can be followed step by step.
class Presence {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Change { None, Attached, Removed };

    Presence(PresenceOptions options, Clock::time_point now);

    bool present() const { return m_present; }
    // Applies the schedule up to now.
    Change advance(Clock::time_point now);
    // A signal, or the end of a removed port: attaches when absent, removes when present.
    Change toggle(Clock::time_point now);
    Change attach(Clock::time_point now);
    Change remove(Clock::time_point now);
    // Counts a request of the present radio; Removed when that one takes it away.
    Change requestArrived(Clock::time_point now);
    // When the schedule next changes something, if ever.
    std::optional<Clock::time_point> nextChange() const { return m_nextChange; }
    const PresenceOptions& options() const { return m_options; }

  private:
    PresenceOptions m_options;
    bool m_present;
    int m_requests = 0;
    std::optional<Clock::time_point> m_nextChange;
};

}  // namespace vq::sim
