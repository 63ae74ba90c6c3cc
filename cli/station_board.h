#pragma once

#include <QStringList>

#include "cli_options.h"

namespace vq::cli {

// The station over all its ports: one child process per port runs that port's slot, and
// this one draws a line per slot on standard error (redrawn in place on a terminal, one line
// per event otherwise), passes stop signals on, and sums up on standard output at the end.
// With --json it passes the children's objects through instead. Returns 0 when every radio
// passed and none was left unfinished, 1 otherwise.
int RunStationBoard(const CliOptions& options, const QStringList& arguments);

}  // namespace vq::cli
