#include "local_records.h"

#include <QDir>
#include <QFileInfo>

namespace vq::records {

QString LocalRecords::Failed(const QString& cause) const {
    return "the record database " + m_path + " cannot be used: " + cause;
}

RecordError LocalRecords::Prepare() {
    if (m_store) return std::nullopt;
    const QFileInfo file(m_path);
    if (file.isDir()) return Failed("it is a folder");
    if (m_folder == Folder::MustExist && !file.absoluteDir().exists()) {
        return Failed("its folder " + file.absolutePath() + " does not exist");
    }
    if (!QDir().mkpath(file.absolutePath())) {
        return Failed("its folder " + file.absolutePath() + " cannot be created");
    }
    OpenedConnection opened = OpenSqlite(m_path);
    if (!opened.connection) return Failed(opened.error);
    if (RecordError error = PrepareSchema(*opened.connection)) return Failed(*error);
    m_db = std::move(opened.connection);
    m_store = std::make_unique<RecordStore>(*m_db);
    return std::nullopt;
}

RecordError LocalRecords::Save(const JobRecord& record) {
    if (RecordError error = Prepare()) return error;
    if (RecordError error = m_store->Save(record, m_queue)) return Failed(*error);
    return std::nullopt;
}

RecordError LocalRecords::List(const RecordFilter& filter,
                               const std::function<void(const JobRecord&)>& onRecord) {
    if (RecordError error = Prepare()) return error;
    if (RecordError error = m_store->List(filter, onRecord)) return Failed(*error);
    return std::nullopt;
}

}  // namespace vq::records
