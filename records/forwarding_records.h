#pragma once

#include "local_records.h"

namespace vq::records {

// Records for a server shared by a line: every save goes to the local spool first, marked
// for sending, and is sent at the next Flush that reaches the server. A record that could
// not be sent waits in the spool, for as long as it takes; the record id is the key on the
// server, so a record sent twice is stored once.
class ForwardingRecords : public JobRecords {
  public:
    ForwardingRecords(QString serverUrl, QString spoolPath)
        : m_url(std::move(serverUrl)),
          m_spool(std::move(spoolPath), LocalRecords::Folder::Create, true) {}

    // Only the spool must open; a server that cannot be reached is tried again later.
    RecordError Prepare() override { return m_spool.Prepare(); }
    RecordError Open(const JobRecord& record) override { return m_spool.Open(record); }
    RecordError Complete(const JobRecord& record) override { return m_spool.Complete(record); }
    void Flush() override { Forward(); }
    // Sends what waits, then lists from the server; fails when the server cannot be reached.
    RecordError List(const RecordFilter& filter,
                     const std::function<void(const JobRecord&)>& onRecord) override;
    QString Location() const override;

    // Sends every waiting record; the number sent, or why the sending stopped.
    struct Forwarded {
        int sent = 0;
        RecordError error;
    };
    Forwarded Forward();

  private:
    RecordError ConnectServer();
    QString DisplayUrl() const;

    QString m_url;
    LocalRecords m_spool;
    std::unique_ptr<SqlConnection> m_server;
};

}  // namespace vq::records
