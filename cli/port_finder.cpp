#include "port_finder.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSerialPortInfo>
#include <set>

namespace vq::cli {
namespace {

QString Hex4(quint16 value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QString ProcessName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) return QStringLiteral("process");
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// Where Qt's serial port keeps its lock files, and the names it gives them.
QStringList LockFileCandidates(const QString& device) {
    QString inDev = device;
    if (inDev.startsWith(QStringLiteral("/dev/"))) inDev = inDev.mid(5);
    QStringList names{inDev.replace(u'/', u'_'), QFileInfo(device).fileName()};
    names.removeDuplicates();
    static const QStringList kDirectories = {QStringLiteral("/var/lock"),
                                             QStringLiteral("/etc/locks"),
                                             QStringLiteral("/var/spool/locks"),
                                             QStringLiteral("/var/spool/uucp"),
                                             QStringLiteral("/tmp"),
                                             QStringLiteral("/var/tmp"),
                                             QStringLiteral("/var/lock/lockdev"),
                                             QStringLiteral("/run/lock")};
    QStringList files;
    for (const QString& directory : kDirectories) {
        for (const QString& name : names) files << directory + QStringLiteral("/LCK..") + name;
    }
    return files;
}

}  // namespace

QStringList ByIdNames(const QString& device) {
    QStringList names;
    const QString target = QFileInfo(device).canonicalFilePath();
    // A link whose device has gone has no target either; it names nothing.
    if (target.isEmpty()) return names;
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files)) {
        if (link.canonicalFilePath() == target) names << link.absoluteFilePath();
    }
    return names;
}

std::vector<PortDetails> ListPortDetails() {
    std::vector<PortDetails> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortDetails port;
        port.device = info.systemLocation();
        port.byId = ByIdNames(port.device);
        if (info.hasVendorIdentifier()) port.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier()) port.productId = info.productIdentifier();
        port.serialNumber = info.serialNumber();
        port.manufacturer = info.manufacturer();
        port.description = info.description();
        port.holders = PortHolders(port.device);
        ports.push_back(std::move(port));
    }
    return ports;
}

QString UsbSelector(const PortDetails& port) {
    if (!port.vendorId || !port.productId) return {};
    QString selector = QStringLiteral("usb:") + Hex4(*port.vendorId) + u':' + Hex4(*port.productId);
    if (!port.serialNumber.isEmpty()) selector += u':' + port.serialNumber;
    return selector;
}

bool IsUsbSelector(const QString& port) {
    return port.startsWith(QStringLiteral("usb:"), Qt::CaseInsensitive);
}

PortChoice ResolvePort(const QString& port, const std::vector<PortDetails>& present) {
    if (!IsUsbSelector(port)) return {port, {}};
    const QStringList fields = port.mid(4).split(u':');
    bool vendorOk = false;
    bool productOk = false;
    const uint vendor = fields.value(0).toUInt(&vendorOk, 16);
    const uint product = fields.value(1).toUInt(&productOk, 16);
    QStringList usbPorts;
    for (const PortDetails& p : present) {
        if (!UsbSelector(p).isEmpty()) usbPorts << p.device + u' ' + UsbSelector(p);
    }
    const QString known = usbPorts.isEmpty() ? QStringLiteral("no USB serial port is present")
                                             : QStringLiteral("USB ports present: ") +
                                                   usbPorts.join(QStringLiteral(", "));
    if (fields.size() < 2 || fields.size() > 3 || !vendorOk || !productOk || vendor > 0xFFFF ||
        product > 0xFFFF || (fields.size() == 3 && fields[2].isEmpty())) {
        return {
            {},
            QStringLiteral("--port usb: takes usb:VID:PID or usb:VID:PID:SERIAL in hex, not \"") +
                port + u'"'};
    }
    QStringList matches;
    QString device;
    for (const PortDetails& p : present) {
        if (p.vendorId != vendor || p.productId != product) continue;
        // Serial numbers are compared as written; adapters print them in one case.
        if (fields.size() == 3 && p.serialNumber != fields[2]) continue;
        matches << p.device + u' ' + UsbSelector(p);
        device = p.device;
    }
    if (matches.size() == 1) return {device, {}};
    if (matches.isEmpty())
        return {{}, u'"' + port + QStringLiteral("\" matches no port; ") + known};
    return {{},
            u'"' + port + QStringLiteral("\" matches several ports, add the serial number: ") +
                matches.join(QStringLiteral(", "))};
}

QString PortHolders(const QString& device) {
    const qint64 self = QCoreApplication::applicationPid();
    std::set<qint64> pids;
    for (const QString& file : LockFileCandidates(device)) {
        if (!QFileInfo::exists(file)) continue;
        qint64 pid = 0;
        QString host;
        QString app;
        QLockFile lock(file);
        // A lock whose process has gone is stale: it does not hold the port.
        if (lock.getLockInfo(&pid, &host, &app) && pid > 0 && pid != self &&
            QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) {
            pids.insert(pid);
        }
    }
    const QString target = QFileInfo(device).canonicalFilePath();
    if (!target.isEmpty()) {
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (!isPid || pid == self) continue;
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
            for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
                if (QFile::symLinkTarget(fds.filePath(fd)) == target) {
                    pids.insert(pid);
                    break;
                }
            }
        }
    }
    QStringList named;
    for (const qint64 pid : pids) {
        named << QStringLiteral("%1 (pid %2)").arg(ProcessName(pid)).arg(pid);
    }
    return named.join(QStringLiteral(", "));
}

QString DescribePorts(const std::vector<PortDetails>& ports) {
    if (ports.empty()) return QStringLiteral("no serial ports found\n");
    QString text;
    for (const PortDetails& port : ports) {
        text += port.device + u'\n';
        for (const QString& name : port.byId)
            text += QStringLiteral("  by-id:        ") + name + u'\n';
        const QString usb = UsbSelector(port);
        if (port.vendorId && port.productId) {
            text += QStringLiteral("  USB ids:      vendor %1, product %2\n")
                        .arg(Hex4(*port.vendorId), Hex4(*port.productId));
        }
        if (!usb.isEmpty()) text += QStringLiteral("  select with:  --port ") + usb + u'\n';
        if (!port.manufacturer.isEmpty()) {
            text += QStringLiteral("  maker:        ") + port.manufacturer + u'\n';
        }
        if (!port.description.isEmpty()) {
            text += QStringLiteral("  description:  ") + port.description + u'\n';
        }
        if (!port.serialNumber.isEmpty()) {
            text += QStringLiteral("  serial:       ") + port.serialNumber + u'\n';
        }
        text +=
            QStringLiteral("  in use:       ") +
            (port.holders.isEmpty() ? QStringLiteral("no") : QStringLiteral("by ") + port.holders) +
            u'\n';
    }
    return text;
}

}  // namespace vq::cli
