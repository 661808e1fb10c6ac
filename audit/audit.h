// vamor-audit: every journal of a printer against its fiscal memory in one run.
#pragma once

namespace audit {

// The whole program, as main runs it; returns the exit status.
int run(int argc, char** argv);

}  // namespace audit
