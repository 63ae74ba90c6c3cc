// The window and several vqflash-cli processes recording into one SQLite file at the same
// time: every job of each leaves its record, whole.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "local_records.h"
#include "sim_process.h"
#include "window_rig.h"

namespace vq::test {
namespace {

TEST(WindowAndCommandLine, RecordIntoOneFileAtOnceAndLoseNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath("records.sqlite");
    WindowRig rig(std::make_unique<records::LocalRecords>(file));

    // Each answer 2 ms late: a command-line job then lasts about half a second.
    constexpr int kRadios = 3;
    std::vector<std::unique_ptr<SimProcess>> radios;
    std::vector<std::unique_ptr<QProcess>> jobs;
    for (int i = 0; i < kRadios; ++i) {
        radios.push_back(std::make_unique<SimProcess>(QStringList{"--late", "2"}));
        ASSERT_TRUE(radios.back()->started());
        jobs.push_back(std::make_unique<QProcess>());
        jobs.back()->start(QStringLiteral(VQ_CLI_PROGRAM),
                           {"program", "--port", radios.back()->device(), "--records", file,
                            "--unit", QString("cli-%1").arg(i), "--quiet"});
        ASSERT_TRUE(jobs.back()->waitForStarted(10'000));
    }
    // The window's Start, over and over while the command-line jobs run.
    int windowJobs = 0;
    const auto running = [&jobs] {
        bool any = false;
        for (auto& job : jobs) {
            job->waitForFinished(0);
            any = any || job->state() != QProcess::NotRunning;
        }
        return any;
    };
    while ((running() || windowJobs < 5) && windowJobs < 2000) {
        rig.window->cmdMorvek_Click();
        ++windowJobs;
    }
    for (auto& job : jobs) {
        if (job->state() != QProcess::NotRunning) {
            ASSERT_TRUE(job->waitForFinished(60'000));
        }
        ASSERT_EQ(job->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(job->exitCode(), 0) << job->readAllStandardOutput().toStdString();
    }
    // Every box the window showed was its job's own: no record failed to save.
    for (const auto& shown : rig.box->shown) EXPECT_EQ(shown.prompt, "Completed.");

    records::LocalRecords store(file);
    std::vector<records::JobRecord> all;
    ASSERT_FALSE(store.List({}, [&](const records::JobRecord& r) { all.push_back(r); }));
    EXPECT_EQ(all.size(), static_cast<std::size_t>(windowJobs + kRadios));
    QSet<QString> ids;
    QSet<QString> cliUnits;
    int fromWindow = 0;
    for (const records::JobRecord& r : all) {
        ids.insert(r.id);
        EXPECT_EQ(r.Outcome(), "passed");
        EXPECT_GT(r.unitsWritten, 0);
        if (r.port == "COM1") {
            ++fromWindow;
        } else {
            cliUnits.insert(r.unit);
        }
    }
    EXPECT_EQ(ids.size(), static_cast<qsizetype>(all.size()));
    EXPECT_EQ(fromWindow, windowJobs);
    EXPECT_EQ(cliUnits, (QSet<QString>{"cli-0", "cli-1", "cli-2"}));
    // The window was still recording when the command-line jobs were.
    EXPECT_GT(windowJobs, 5);
    std::printf("%d window jobs beside %d command-line jobs\n", windowJobs, kRadios);
}

}  // namespace
}  // namespace vq::test

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
