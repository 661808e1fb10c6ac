// The inspector's visit: the fiscal memory cells the audit uses and every journal the
// printer lists that DIR does not hold as listed, fetched over one link that survives
// faults, so that an interrupted or damaged visit loses nothing already fetched.
#pragma once

#include <string>
#include <vector>

namespace audit {

struct CellRange {
  int first = 0, last = 0;  // cells, both read
};

// What the visit did, for the report.
struct Visit {
  bool made = false;  // the printer was visited (-p); else nothing below is said
  std::string port;
  bool wholeImage = false;       // every cell read (--full-dump, or a record after an erased cell)
  std::vector<CellRange> cells;  // the cells read, in order
  int lineRate = 0;              // serial: the rate the line runs at; 0 on the pipe and TCP
  bool compressed = false;       // the journals crossed gzipped
  unsigned long long lineBytes = 0;  // answer bytes received
  std::vector<std::string> fetched;  // journal files fetched on this visit
  std::vector<std::string> held;     // listed journals already in DIR as listed, not fetched
  struct Miss {
    std::string file;  // as the printer lists it
    std::string why;
  };
  std::vector<Miss> notFetched;  // listed journals that could not be fetched
};

struct VisitOptions {
  std::string port, dir;
  bool fullDump = false;  // every cell of the fiscal memory
  bool refetch = false;   // every journal, whatever DIR holds
  bool progress = false;  // one updating line on standard error
};

// Fetches into o.dir (created when missing) and fills *v. 0 when the audit may go on
// (journals not fetched are in v->notFetched); 1 when it cannot (the fiscal memory or the
// journal list could not be had, or the visit was stopped): said on standard error.
int visitPrinter(const VisitOptions& o, Visit* v);

// "cells 0-52, 4080-4087", or "whole image".
std::string cellsText(const Visit& v, bool slovak = false);

}  // namespace audit
