// SIGTERM, SIGINT and SIGHUP close the main window as its close button does, so that a
// logout or a kill still removes the deployed tools and temporary files.
#pragma once

class QWidget;

namespace kestrin {

// Call once, with the main window shown.
void closeOnStopSignals(QWidget* window);

}  // namespace kestrin
