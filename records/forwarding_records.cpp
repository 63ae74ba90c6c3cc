#include "forwarding_records.h"

#include <QUrl>
#include <algorithm>

namespace vq::records {

QString ForwardingRecords::DisplayUrl() const {
    return QUrl(m_url).toString(QUrl::RemovePassword);
}

QString ForwardingRecords::Location() const {
    return DisplayUrl() + " (spooled in " + m_spool.Location() + ")";
}

RecordError ForwardingRecords::ConnectServer() {
    if (m_server) return std::nullopt;
    OpenedConnection opened = OpenPostgres(m_url);
    if (!opened.connection) {
        return "the record server " + DisplayUrl() + " cannot be reached: " + opened.error;
    }
    if (RecordError error = PrepareSchema(*opened.connection)) {
        return "the record server " + DisplayUrl() + " cannot be used: " + *error;
    }
    m_server = std::move(opened.connection);
    return std::nullopt;
}

ForwardingRecords::Forwarded ForwardingRecords::Forward() {
    Forwarded forwarded;
    if (RecordError error = m_spool.Prepare()) return {0, error};
    if (RecordError error = ConnectServer()) return {0, error};
    RecordStore server(*m_server);
    std::vector<std::pair<JobRecord, std::int64_t>> waiting;
    if (RecordError error = m_spool.Store()->Queued(
            [&](const JobRecord& r, std::int64_t rev) { waiting.emplace_back(r, rev); })) {
        return {0, error};
    }
    // In batches, each one transaction on the server and one in the spool: after a long
    // outage thousands may wait, and a round trip and a sync each would hold up the job
    // that found the server back.
    constexpr std::size_t kBatch = 500;
    for (std::size_t first = 0; first < waiting.size(); first += kBatch) {
        const std::size_t end = std::min(waiting.size(), first + kBatch);
        std::vector<JobRecord> batch;
        std::vector<std::pair<QString, std::int64_t>> marks;
        for (std::size_t i = first; i < end; ++i) {
            batch.push_back(waiting[i].first);
            marks.emplace_back(waiting[i].first.id, waiting[i].second);
        }
        if (RecordError error = server.SaveAll(batch)) {
            // The connection may have died with the server; the next Flush connects anew.
            m_server.reset();
            forwarded.error = "the record server " + DisplayUrl() + " took no record: " + *error;
            return forwarded;
        }
        // Marks left by a failure here only send the records again, which changes nothing.
        m_spool.Store()->Unqueue(marks);
        forwarded.sent += static_cast<int>(batch.size());
    }
    return forwarded;
}

RecordError ForwardingRecords::List(const RecordFilter& filter,
                                    const std::function<void(const JobRecord&)>& onRecord) {
    Forward();
    if (RecordError error = ConnectServer()) return error;
    if (RecordError error = RecordStore(*m_server).List(filter, onRecord)) {
        m_server.reset();
        return "the record server " + DisplayUrl() + " gave no records: " + *error;
    }
    return std::nullopt;
}

}  // namespace vq::records
