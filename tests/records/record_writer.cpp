// A process that records jobs into a store, for the tests of several writers at once and of
// a job killed before its end:
//   record_writer LOCATION write COUNT STATION   COUNT passed jobs, one after the other
//   record_writer LOCATION hang STATION          opens a record, says "opened", then waits

#include <QCoreApplication>
#include <cstdio>
#include <thread>

#include "job_recorder.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) return 2;
    auto records = vq::records::MakeJobRecords(args[1]);
    if (auto error = records->Prepare()) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 11;
    }
    const QString station = args.last();
    vq::records::JobContext context{station, "/dev/ttyVQ0", "",   "",    "program",
                                    "flash", "carried",     "00", "test"};
    if (args[2] == "hang") {
        vq::records::JobRecorder recorder(*records, context);
        if (recorder.OpenError()) return 1;
        std::printf("opened %s\n", qPrintable(recorder.Record().id));
        std::fflush(stdout);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const int count = args[3].toInt();
    for (int i = 0; i < count; ++i) {
        context.unit = QString("%1-%2").arg(station).arg(i);
        vq::records::JobRecorder recorder(*records, context);
        vq::CommandOutcome outcome;
        outcome.success = true;
        outcome.step = vq::Step::Disconnect;
        outcome.message = "Completed.";
        if (auto error = recorder.Complete(outcome)) {
            std::fprintf(stderr, "%s\n", qPrintable(*error));
            return 1;
        }
        records->Flush();
    }
    return 0;
}
