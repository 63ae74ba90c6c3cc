#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace vq::cli {

// Ctrl-C and SIGTERM as events of the Qt event loop, so that they are seen also while an
// operation pumps events inside a job. The signals are blocked and read from a descriptor,
// which needs no state shared with a signal handler. Children started meanwhile inherit
// the blocked signals; the station's children watch them the same way.
class StopSignals {
  public:
    // onStop is told the number of stop signals so far: 1, 2, ...
    explicit StopSignals(std::function<void(int)> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int count() const { return m_count; }

  private:
    void read();

    std::function<void(int)> m_onStop;
    int m_fd = -1;
    int m_count = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace vq::cli
