#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vq::cli {

// What a person needs to recognise one serial port: its device, the stable names udev gives
// it, the USB adapter behind it and whether another process holds it.
struct PortDetails {
    QString device;    // /dev/ttyUSB0, COM3
    QStringList byId;  // /dev/serial/by-id/... names that point at the device
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    QString serialNumber;
    QString manufacturer;
    QString description;
    QString holders;  // "ModemManager (pid 812)", empty when no other process holds it
};

// The ports of this machine, as Qt's port enumeration and udev's by-id links tell.
std::vector<PortDetails> ListPortDetails();

// The stable names udev gives the device: the /dev/serial/by-id links that point at it.
QStringList ByIdNames(const QString& device);

// "usb:0403:6001" or "usb:0403:6001:A10KX3" (with the adapter's serial number); empty for a
// port without a USB identity.
QString UsbSelector(const PortDetails& port);

// What a --port value names: a device to open, or a usage error that lists the candidates.
struct PortChoice {
    QString device;
    QString error;
};

// Whether a --port value is a USB selector (usb:VID:PID[:SERIAL]) rather than a name.
bool IsUsbSelector(const QString& port);

// Resolves a USB selector against the ports present; a selector that matches no port or
// several is an error naming the candidates. Anything else is returned as given.
PortChoice ResolvePort(const QString& port, const std::vector<PortDetails>& present);

// The processes other than this one that hold the device open, from Qt's lock file and from
// /proc; empty when none is known.
QString PortHolders(const QString& device);

// The ports as `ports` shows them: a block of lines per port.
QString DescribePorts(const std::vector<PortDetails>& ports);

}  // namespace vq::cli
