#include "record_report.h"

#include <algorithm>

namespace vq::records {

void ReportBuilder::Add(const JobRecord& record) {
    const QStringView day = QStringView(record.startedAt).left(10);
    const QString key =
        day.toString() + QChar(0x1f) + record.station + QChar(0x1f) + record.imageSha256;
    auto found = m_index.constFind(key);
    if (found == m_index.constEnd()) {
        found = m_index.insert(key, m_groups.size());
        Group group;
        group.row.day = day.toString();
        group.row.station = record.station;
        group.row.imageSha256 = record.imageSha256;
        m_groups.push_back(std::move(group));
    }
    Group& group = m_groups[found.value()];
    if (record.startedAt > group.newest) {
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
