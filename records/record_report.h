#pragma once

#include <QHash>
#include <optional>
#include <vector>

#include "job_record.h"

namespace vq::records {

// The jobs of one day (UTC) at one station with one image.
struct ReportRow {
    QString day;  // YYYY-MM-DD
    QString station;
    QString imageSha256;
    QString imageName;  // of the newest job in the group
    int passed = 0;
    int failed = 0;
    int interrupted = 0;
    // passed over all jobs of the group, interrupted ones included.
    double passRate() const {
        const int all = passed + failed + interrupted;
        return all == 0 ? 0.0 : static_cast<double>(passed) / all;
    }
    std::optional<std::int64_t> medianMs;  // of the jobs that ended; none when none did
};

// Gathers records, in any order, into report rows: newest day first, then by station and
// image.
class ReportBuilder {
  public:
    void Add(const JobRecord& record);
    std::vector<ReportRow> Rows();

  private:
    struct Group {
        ReportRow row;
        QString newest;
        std::vector<std::int64_t> durations;
    };
    std::vector<Group> m_groups;
    QHash<QString, std::size_t> m_index;  // day, station and image, joined
};

}  // namespace vq::records
