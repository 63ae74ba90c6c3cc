#pragma once

#include <memory>
#include <optional>

#include "cli_options.h"
#include "job_events.h"
#include "job_recorder.h"
#include "memory_image.h"

namespace vq::cli {

// The record of one command-line job on one radio. Start it before the radio is reached:
// when the store cannot take records the job must not run.
class CliJobRecord {
  public:
    // Opens the store and the record; a disabled record (--no-records) does nothing. The
    // cause when the store cannot be opened.
    static std::optional<QString> Start(const CliOptions& options, const MemoryImage& image,
                                        std::unique_ptr<CliJobRecord>& started);

    void Observe(const FlashEvent& event);
    // Ends the record; the cause when it could not be saved. Records waiting for a server
    // are sent after this, by Flush, once the job's message is out.
    std::optional<QString> Finish(const CommandOutcome& outcome);
    std::optional<QString> Finish(bool passed, const std::string& message, int exitStatus);
    std::optional<QString> Finish(const JobEnd& end);
    void Flush();

  private:
    std::unique_ptr<records::JobRecords> m_records;
    std::unique_ptr<records::JobRecorder> m_recorder;
};

// Keeps a started record in step with the job it is told of, and completes it at the end.
class RecordingObserver : public JobObserver {
  public:
    explicit RecordingObserver(CliJobRecord& record) : m_record(record) {}
    void flashEvent(const FlashEvent& event) override { m_record.Observe(event); }
    void jobEnded(const JobEnd& end) override { m_unsaved = m_record.Finish(end); }
    // Why the record was not saved at the end, if it was not.
    const std::optional<QString>& unsaved() const { return m_unsaved; }

  private:
    CliJobRecord& m_record;
    std::optional<QString> m_unsaved;
};

// Whether the store of these options opens; the cause when it does not.
std::optional<QString> CheckRecordStore(const CliOptions& options);

// The records and report commands; the exit status.
int ListRecords(const CliOptions& options);
int ReportRecords(const CliOptions& options);

// The image's SHA-256 lines for info.
QStringList ImageDigestLines(const MemoryImage& image);

}  // namespace vq::cli
