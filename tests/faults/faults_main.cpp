#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

// The Qt port, timer and pump, and the child processes, need an application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The tool records every job; these runs keep their records out of the user's own.
    const QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
