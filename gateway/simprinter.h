// The simulated printer's command set: one command text in, one answer text out,
// answered from a data directory made by make-printer (or any directory of that shape).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vamorctl/fieldescape.h"

namespace kuv {

// Answers stay below the 2048 characters of the host's answer buffer, with room for
// the line end that the TCP service adds.
inline constexpr size_t kMaxAnswer = 2040;
inline constexpr size_t kPlainChunk = 1024;  // data bytes of one EJRD answer at most
inline constexpr size_t kPackedChunk = 765;  // gzip bytes of one EJRZ/FSRD answer (1020 base64)

// Status codes of the printer's answers.
enum : int {
  RC_OK = 0,
  RC_PARAM1 = 1,
  RC_PARAM2 = 2,
  RC_FORMAT = 19,        // malformed command
  RC_MEMORY_TYPE = 58,   // no such memory
  RC_ADDRESS = 89,       // address outside the memory
  RC_BAD_COMMAND = 255,  // unknown command word
  RC_CARD_FAULT = 302,   // the journal card cannot be read
  RC_CARD_EMPTY = 306,   // no journal files yet
  RC_FILE_OPEN = 311,    // no such file
  RC_NOT_OPEN = 312,     // no file open
  RC_NO_MORE = 321,      // end of a directory listing
};

// Field escaping of the printer link, the one the link library applies at the other end.
using vamorctl::escapeField;
using vamorctl::unescapeField;

// Faults the simulated printer can be told to have, the same on every link, so that its
// clients' handling of them can be tried.
struct PrinterFaults {
  int failJournal = -1;      // journal number whose every read is refused (card fault), -1 none
  int corruptJournal = -1;   // journal number whose read chunks claim a byte more than they hold
  bool noGzip = false;       // the compressed journal commands are unknown, as on older printers
  bool noD64 = false;        // so is the base64 dump
  long dieAfterChunks = -1;  // journal read answers given before the printer dies, -1 never
};

class SimPrinter {
 public:
  explicit SimPrinter(std::string dataDir, const PrinterFaults& faults = {});
  SimPrinter(const SimPrinter&) = delete;
  SimPrinter& operator=(const SimPrinter&) = delete;

  std::string answer(std::string_view command);
  // True once a read came after the last one dieAfterChunks allows: it got no answer, and
  // the front end ends the process as a crash would, taking the link with it.
  bool dead() const { return dead_; }

 private:
  struct Open {
    bool active = false;
    bool packed = false;  // gzip + base64 chunks
    int number = -1;      // journal number
    std::string data;
    size_t pos = 0;
  };
  struct Journal {
    int number;
    std::string name;  // in the data directory's ej/
  };

  bool faulty(std::string_view word, std::string* answer);
  void afterRead(std::string_view word, std::string* answer);
  std::string dispatch(std::string_view word, const std::vector<std::string>& params,
                       bool hasParams);
  std::string dump(std::string_view word, const std::vector<std::string>& params);
  std::string ejList(const std::vector<std::string>& params);
  std::string ejStat(const std::vector<std::string>& params);
  std::string ejOpen(std::string_view word, const std::vector<std::string>& params, bool packed);
  std::string readChunk(std::string_view word, Open* f, bool packed);
  std::string fsList(const std::vector<std::string>& params, bool first);
  std::string fsOpen(const std::vector<std::string>& params);
  std::vector<Journal> journals() const;

  std::string dir_;
  Open ej_, fs_;
  std::vector<std::string> listing_;  // FSLS entries still to give
  std::string last_;                  // answer for ?LR
  PrinterFaults faults_;
  long chunksRead_ = 0;
  bool dead_ = false;
};

}  // namespace kuv
