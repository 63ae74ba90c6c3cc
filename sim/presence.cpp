#include "presence.h"

namespace vq::sim {

Presence::Presence(PresenceOptions options, Clock::time_point now)
    : m_options(options), m_present(!options.absentAtStart) {
    if (m_present && m_options.presentFor) m_nextChange = now + *m_options.presentFor;
    if (!m_present && m_options.absentFor) m_nextChange = now + *m_options.absentFor;
}

Presence::Change Presence::attach(Clock::time_point now) {
    if (m_present) return Change::None;
    m_present = true;
    m_nextChange.reset();
    if (m_options.presentFor) m_nextChange = now + *m_options.presentFor;
    return Change::Attached;
}

Presence::Change Presence::remove(Clock::time_point now) {
    if (!m_present) return Change::None;
    m_present = false;
    m_nextChange.reset();
    if (m_options.absentFor) m_nextChange = now + *m_options.absentFor;
    return Change::Removed;
}

Presence::Change Presence::toggle(Clock::time_point now) {
    return m_present ? remove(now) : attach(now);
}

Presence::Change Presence::advance(Clock::time_point now) {
    if (!m_nextChange || *m_nextChange > now) return Change::None;
    return toggle(now);
}

Presence::Change Presence::requestArrived(Clock::time_point now) {
    if (!m_present) return Change::None;
    ++m_requests;
    if (m_options.removeAfterRequests && m_requests == *m_options.removeAfterRequests) {
        return remove(now);
    }
    return Change::None;
}

}  // namespace vq::sim
