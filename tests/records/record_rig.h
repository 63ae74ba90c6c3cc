#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <vector>

#include "job_recorder.h"
#include "job_records.h"

namespace vq::records::test {

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Every record of a store, newest first; fails the test when the store cannot list.
inline std::vector<JobRecord> AllRecords(JobRecords& records, const RecordFilter& filter = {}) {
    std::vector<JobRecord> all;
    const RecordError error = records.List(filter, [&](const JobRecord& r) { all.push_back(r); });
    EXPECT_FALSE(error) << error->toStdString();
    return all;
}

inline JobContext SomeJob(const QString& station = "bench-1") {
    return {station, "/dev/ttyUSB0", "/dev/serial/by-id/usb-vq0", "SN100", "program",
            "flash", "carried",      QString(64, u'a'),           "1.10"};
}

inline CommandOutcome Outcome(bool success, Step step, std::int16_t result, const char* message) {
    CommandOutcome outcome;
    outcome.success = success;
    outcome.step = step;
    outcome.result = result;
    outcome.message = message;
    return outcome;
}

// Runs the record_writer helper.
inline std::unique_ptr<QProcess> StartWriter(const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral(VQ_RECORD_WRITER), arguments);
    EXPECT_TRUE(process->waitForStarted(10'000));
    return process;
}

inline bool WriterSucceeded(QProcess& process) {
    const bool finished = process.waitForFinished(60'000);
    EXPECT_TRUE(finished);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return finished && process.exitCode() == 0;
}

}  // namespace vq::records::test
