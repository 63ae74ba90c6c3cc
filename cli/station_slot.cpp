#include "station_slot.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>

#include "json_events.h"
#include "radio_session.h"
#include "stop_signals.h"

namespace vq::cli {
namespace {

void WriteLine(const QJsonObject& object) {
    const QByteArray line = JsonLine(object);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

}  // namespace

int RunStationSlot(const CliOptions& options, const MemoryImage& image) {
    RadioSession session(options, image, options.ports.first());
    JsonEventWriter json(stdout, session.bytesPerUnit());
    JobEvents events;
    events.add(json);

    bool inJob = false;
    QEventLoop pause;
    StopSignals stop([&](int count) {
        // The first stop takes no new radio; a second, or a stop outside a job, ends at once.
        if (inJob && count >= 2) session.abort();
        pause.quit();
    });

    const QString port = session.portName();
    QString shownState;
    const auto tell = [&](const QString& state, const QString& cause = {}) {
        if (state + cause == shownState) return;
        shownState = state + cause;
        WriteLine({{"event", "slot"},
                   {"port", port},
                   {"state", state},
                   {"port_cause", cause.isEmpty() ? QJsonValue() : QJsonValue(cause)}});
    };
    // A quiet wait between polls that a stop signal cuts short.
    const auto rest = [&] {
        QTimer::singleShot(kStationPollInterval, &pause, &QEventLoop::quit);
        pause.exec();
    };

    int passed = 0;
    int failed = 0;
    bool leftUnfinished = false;
    while (stop.count() == 0 && (options.count == 0 || passed + failed < options.count)) {
        const Presence found = session.poll();
        if (found != Presence::Answering) {
            if (found == Presence::PortMissing) {
                tell(QStringLiteral("port-missing"), session.portCause());
            } else {
                tell(QStringLiteral("waiting"));
            }
            rest();
            continue;
        }
        inJob = true;
        const JobEnd end = session.run(Command::Station, events);
        inJob = false;
        shownState.clear();
        (end.exitStatus == ExitSuccess ? passed : failed) += 1;
        leftUnfinished = end.aborted;
        if (stop.count() > 0 || (options.count > 0 && passed + failed >= options.count)) break;
        // The same radio must never be programmed twice: it has to go before the next comes.
        tell(QStringLiteral("remove"));
        while (stop.count() == 0 && session.poll() == Presence::Answering) rest();
        if (stop.count() == 0) tell(QStringLiteral("waiting"));
    }
    WriteLine({{"event", "slot-ended"},
               {"port", port},
               {"passed", passed},
               {"failed", failed},
               {"left_unfinished", leftUnfinished}});
    return failed == 0 && !leftUnfinished ? ExitSuccess : ExitFailure;
}

}  // namespace vq::cli
