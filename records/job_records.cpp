#include "job_records.h"

#include <QDir>
#include <QProcessEnvironment>

#include "forwarding_records.h"
#include "local_records.h"

namespace vq::records {

QString DefaultRecordsPath() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString state = env.value("XDG_STATE_HOME");
    // XDG_STATE_HOME counts only as an absolute path; a relative one falls back to the default.
    if (state.isEmpty() || QDir::isRelativePath(state)) {
        state = QDir(env.value("HOME", QDir::homePath())).filePath(".local/state");
    }
    return QDir(state).filePath("vqflash/records.sqlite");
}

std::unique_ptr<JobRecords> MakeJobRecords(const QString& location) {
    if (location.startsWith("postgresql://") || location.startsWith("postgres://")) {
        return std::make_unique<ForwardingRecords>(location, DefaultRecordsPath());
    }
    if (location.isEmpty()) {
        return std::make_unique<LocalRecords>(DefaultRecordsPath(), LocalRecords::Folder::Create);
    }
    return std::make_unique<LocalRecords>(location);
}

}  // namespace vq::records
