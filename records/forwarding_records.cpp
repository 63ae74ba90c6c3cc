#include "forwarding_records.h"

#include <QUrl>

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
    for (const auto& [record, revision] : waiting) {
        if (RecordError error = server.Save(record)) {
            // The connection may have died with the server; the next Flush connects anew.
            m_server.reset();
            forwarded.error = "the record server " + DisplayUrl() + " took no record: " + *error;
            return forwarded;
        }
        m_spool.Store()->Unqueue(record.id, revision);
        ++forwarded.sent;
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
