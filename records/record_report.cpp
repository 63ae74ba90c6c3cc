#include "record_report.h"

#include <algorithm>

namespace vq::records {

void ReportBuilder::Add(const JobRecord& record) {
    const QStringView day = QStringView(record.startedAt).left(10);
    const auto matches = [&](const Group& g) {
        return g.row.day == day && g.row.station == record.station &&
               g.row.imageSha256 == record.imageSha256;
    };
    if (m_last >= m_groups.size() || !matches(m_groups[m_last])) {
        const auto found = std::find_if(m_groups.begin(), m_groups.end(), matches);
        if (found == m_groups.end()) {
            Group group;
            group.row.day = day.toString();
            group.row.station = record.station;
            group.row.imageSha256 = record.imageSha256;
            m_groups.push_back(std::move(group));
            m_last = m_groups.size() - 1;
        } else {
            m_last = static_cast<std::size_t>(found - m_groups.begin());
        }
    }
    Group& group = m_groups[m_last];
    if (record.startedAt >= group.newest) {
        group.newest = record.startedAt;
        group.row.imageName = record.imageName;
    }
    const QString outcome = record.Outcome();
    if (outcome == "passed") {
        ++group.row.passed;
    } else if (outcome == "failed") {
        ++group.row.failed;
    } else {
        ++group.row.interrupted;
    }
    if (record.durationMs && !record.endedAt.isEmpty())
        group.durations.push_back(*record.durationMs);
}

std::vector<ReportRow> ReportBuilder::Rows() {
    std::vector<ReportRow> rows;
    rows.reserve(m_groups.size());
    for (Group& group : m_groups) {
        auto& d = group.durations;
        if (!d.empty()) {
            // The lower middle for an even count, so that the median is a job's own time.
            const auto middle = d.begin() + static_cast<std::ptrdiff_t>((d.size() - 1) / 2);
            std::nth_element(d.begin(), middle, d.end());
            group.row.medianMs = *middle;
        }
        rows.push_back(group.row);
    }
    std::sort(rows.begin(), rows.end(), [](const ReportRow& a, const ReportRow& b) {
        if (a.day != b.day) return a.day > b.day;
        if (a.station != b.station) return a.station < b.station;
        return a.imageSha256 < b.imageSha256;
    });
    return rows;
}

}  // namespace vq::records
