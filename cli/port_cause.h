#pragma once

#include <QString>

namespace vq::cli {

// What the system says about a port that could not be opened.
struct PortFacts {
    QString device;
    bool exists = true;
    bool permissionDenied = false;  // this process may not read and write the device
    QString group;                  // the group that owns the device
    bool groupMayUse = true;        // its mode lets that group read and write it
    QString owner;                  // the user that owns the device
    unsigned mode = 0;              // its permission bits
    QString user;                   // the user running the tool
    bool accountInGroup = false;    // the user's account is a member of that group
    QString holders;                // other processes that hold it, "" when none is known
    bool refused = false;           // Qt was refused the device although access is allowed
    QString qtError;                // Qt's own words for the failure
};

// Gathers the facts for a device the port failed to open; qtError is Qt's error text, and
// refused says whether Qt classed the failure as a permission error, which it also does for
// a device locked or held exclusively by another process.
PortFacts GatherPortFacts(const QString& device, const QString& qtError, bool refused);

// One line for standard error that names the port, the cause and what a person can do.
QString PortCauseText(const PortFacts& facts);

}  // namespace vq::cli
