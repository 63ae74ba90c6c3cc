#include "job_recorder.h"

#include <QDateTime>
#include <QUuid>

#include "reply_codes.h"

namespace vq::records {
namespace {

QString NowUtc() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString TokenName(std::int16_t code) {
    const std::string_view text = PlainTokenText(code);
    return text.empty() ? QStringLiteral("no known token") : QString::fromLatin1(text.data(), 2);
}

QString AttemptText(const AttemptRecord& a) {
    switch (a.cause) {
        case AttemptFailure::ShortReply:
            return QString("time-out with %1 of %2 bytes").arg(a.received).arg(a.expected);
        case AttemptFailure::Rejected:
            return "the radio answered " + TokenName(a.code);
        case AttemptFailure::ReadbackMismatch:
            return "a line did not come back unchanged";
        case AttemptFailure::EchoMismatch:
            return "the echo differed from what was sent";
    }
    return {};
}

// The cause of a failed step in a line: what its result says, and for attempts that ran
// out, what the last of them met.
QString CauseText(const CommandOutcome& outcome, const std::optional<AttemptRecord>& last) {
    if (outcome.result == -1) return "the port failed";
    // Identification and connect are not repeated, so their 1 is the token NG.
    if (outcome.step == Step::Identify || outcome.step == Step::Connect) {
        if (outcome.result == ReplyRegionError) return "the radio is for another region";
        return "the radio answered " + TokenName(outcome.result);
    }
    if (outcome.result == 1 && last) {
        return QString("%1 attempts failed, the last: %2")
            .arg(last->attempts)
            .arg(AttemptText(*last));
    }
    if (outcome.result == 1) return "the attempts ran out";
    return "the radio answered " + TokenName(outcome.result);
}

}  // namespace

QString ModeName(std::int16_t mode, bool fullRange) {
    if (mode == 2) return fullRange ? "full range" : "flash";
    return QString("text %1").arg(mode);
}

int ExitStatusFor(const CommandOutcome& outcome) {
    if (outcome.success) return 0;
    switch (outcome.step) {
        case Step::Identify:
            return outcome.result == ReplyRegionError ? 4 : 5;
        case Step::Connect:
            return 6;
        case Step::Erase:
            return 7;
        case Step::Write:
            return 8;
        case Step::Disconnect:
            return 9;
    }
    return 1;
}

JobRecorder::JobRecorder(JobRecords& records, const JobContext& context)
    : m_records(records), m_started(std::chrono::steady_clock::now()) {
    m_record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_record.startedAt = NowUtc();
    m_record.station = context.station;
    m_record.port = context.port;
    m_record.portStable = context.portStable;
    m_record.unit = context.unit;
    m_record.operation = context.operation;
    m_record.mode = context.mode;
    m_record.imageName = context.imageName;
    m_record.imageSha256 = context.imageSha256;
    m_record.toolVersion = context.toolVersion;
    m_openError = m_records.Open(m_record);
}

void JobRecorder::Observe(const FlashEvent& event) {
    switch (event.kind) {
        case FlashEvent::Kind::UnitFinished:
            ++m_record.unitsWritten;
            break;
        case FlashEvent::Kind::AttemptFailed:
            m_lastFailure = event.attempt;
            // Erase, the end and the command words carry no block or row address.
            if (event.address != 0) ++m_record.unitsRetried;
            break;
        case FlashEvent::Kind::UnitStarted:
            break;
    }
}

RecordError JobRecorder::Complete(const CommandOutcome& outcome) {
    m_record.result = outcome.success ? "passed" : "failed";
    m_record.message = QString::fromStdString(outcome.message);
    m_record.exitStatus = ExitStatusFor(outcome);
    if (!outcome.success) {
        m_record.failedStep = QString::fromLatin1(vq::StepName(outcome.step));
        m_record.cause = CauseText(outcome, m_lastFailure);
    }
    return Finish();
}

RecordError JobRecorder::Complete(const CommandOutcome& outcome, int exitStatus,
                                  const QString& cause) {
    m_record.result = "failed";
    m_record.message = QString::fromStdString(outcome.message);
    m_record.exitStatus = exitStatus;
    m_record.failedStep = QString::fromLatin1(vq::StepName(outcome.step));
    m_record.cause = cause;
    return Finish();
}

RecordError JobRecorder::Complete(bool passed, const QString& message, int exitStatus) {
    m_record.result = passed ? "passed" : "failed";
    m_record.message = message;
    m_record.exitStatus = exitStatus;
    if (!passed) {
        m_record.failedStep = m_record.operation;
        m_record.cause = message;
    }
    return Finish();
}

RecordError JobRecorder::Finish() {
    m_record.endedAt = NowUtc();
    m_record.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - m_started)
                              .count();
    // Saving the whole record also makes up for an opening that failed.
    return m_records.Complete(m_record);
}

}  // namespace vq::records
