/*
 * Answers the text commands of a simulated printer from the files in its data directory. answer
 * splits a command into its word and parameters, lets the fault switches step in, passes the rest
 * to dispatch and keeps the reply for ?LR. An open command loads a whole file into memory,
 * compressed if it is to be sent packed, and the read commands then hand it out in order until a
 * chunk with count 0 marks the end. The open journal and the open file of the printer's file
 * system are separate states, so both transfers can run side by side.
 */
#include "gateway/simprinter.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codec/base64.h"
#include "gateway/civiltime.h"
#include "journal/filename.h"
#include "platform/datatree.h"

namespace kuv {
namespace {

constexpr size_t kMaxFile = 16 << 20;  // more than any journal; guards memory
constexpr size_t kDumpBlock = 64;
constexpr int kEpromType = 2;
// Indexed by the type parameter of DMP and D64, so the order is part of the command set.
const char* const kMemoryFiles[] = {"sram.bin", "flash.bin", "eprom.bin", "eeprom.bin"};

std::string rc(int code) {
  return "RC=" + std::to_string(code);
}

// Takes an optional minus and decimal digits only, with no blanks, plus sign or trailing text;
// "007" is 7. *out is left alone on failure.
bool parseLong(const std::string& s, long lo, long hi, long* out) {
  if (s.empty() || s.size() > 11) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The input must not be the string behind out, which is resized before it is read; callers
// therefore pass a copy.
bool gzip(const std::string& in, std::string* out) {
  z_stream zs{};
  // Adding 16 to the window bits selects the gzip wrapper instead of the zlib one. The zeroed
  // header also leaves the time field at 0, so the packed bytes do not depend on when they were
  // made.
  if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // zlib writes the system it was built for into the header; the printer is the same
  // printer whichever system its simulation runs on.
  gz_header header{};
  header.os = 3;  // Unix
  deflateSetHeader(&zs, &header);
  // The bound depends on the header, so it is asked for after deflateSetHeader. With this much
  // room a single deflate call can finish; any result but Z_STREAM_END is a failure.
  out->resize(deflateBound(&zs, in.size()) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out->data());
  zs.avail_out = static_cast<uInt>(out->size());
  int rc = deflate(&zs, Z_FINISH);
  out->resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END;
}

void stamp(time_t mtime, std::string* date, std::string* time) {
  Civil c = localTime(mtime);
  char d[16], t[16];
  snprintf(d, sizeof d, "%04d.%02d.%02d", c.year, c.month, c.day);
  snprintf(t, sizeof t, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  *date = d;
  *time = t;
}

// Splits a printer path ("/log/day.txt", "log\day.txt") into names; false when a part
// would leave the printer's file system.
bool pathParts(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  std::string cur;
  // Runs one step past the end with an imaginary "/", so the last name is stored by the same
  // branch as the others.
  for (size_t i = 0; i <= path.size(); ++i) {
    char c = i < path.size() ? path[i] : '/';
    if (c == '/' || c == '\\') {
      // Refused wherever it occurs, even if the path would stay inside: "/log/../log" fails. Empty
      // names and "." are dropped, so "log//./day.txt" gives "log" and "day.txt", and "/" gives no
      // names at all, meaning the root.
      if (cur == "..") return false;
      if (!cur.empty() && cur != ".") parts->push_back(cur);
      cur.clear();
    } else if (c == '\0') {
      // A zero byte would end the name early wherever it is used as a C string.
      return false;
    } else {
      cur.push_back(c);
    }
  }
  return true;
}

}  // namespace

SimPrinter::SimPrinter(std::string dataDir, const PrinterFaults& faults)
    : dir_(std::move(dataDir)), faults_(faults) {}

std::string SimPrinter::answer(std::string_view command) {
  std::string_view word = command.substr(0, command.find('='));
  // Tells "FSLS" from "FSLS=": the second has one parameter, an empty one.
  bool hasParams = word.size() < command.size();
  std::vector<std::string> params;
  if (hasParams) {
    std::string_view rest = command.substr(word.size() + 1);
    for (;;) {
      size_t semi = rest.find(';');
      // Split first, unescape second, so an escaped semicolon stays inside its field.
      params.push_back(unescapeField(rest.substr(0, semi)));
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
  }
  // Leaves last_ as it is, so the same answer can be fetched repeatedly. This is how a client gets
  // a lost chunk again, since a new read command would move on to the next one.
  if (word == "?LR") return last_.empty() ? rc(RC_OK) : last_;
  std::string a;
  if (!faulty(word, &a)) {
    a = dispatch(word, params, hasParams);
    afterRead(word, &a);
  }
  if (a.size() > kMaxAnswer) a = rc(RC_FORMAT);  // never reached with the chunk sizes above
  last_ = a;
  return a;
}

// The fault switches that replace a command's answer; false when none applies.
bool SimPrinter::faulty(std::string_view word, std::string* answer) {
  bool packedWord = word == "EJOZ" || word == "EJRZ" || word == "EJCZ";
  if ((faults_.noGzip && packedWord) || (faults_.noD64 && word == "D64")) {
    *answer = rc(RC_BAD_COMMAND);
    return true;
  }
  if ((word != "EJRD" && word != "EJRZ") || !ej_.active) return false;
  // A negative setting switches this off and 0 strikes at the first read. The chunk count is not
  // reset when a journal is opened or closed, so it runs on across journals.
  if (faults_.dieAfterChunks >= 0 && chunksRead_ >= faults_.dieAfterChunks) {
    dead_ = true;
    answer->clear();
    return true;
  }
  // The journal opens normally and fails only when it is read.
  if (ej_.number == faults_.failJournal) {
    *answer = rc(RC_CARD_FAULT);
    return true;
  }
  return false;
}

// Counts the journal read answers, and spoils those of the journal that corrupts.
void SimPrinter::afterRead(std::string_view word, std::string* answer) {
  // Only real chunks pass, such as "EJRD=..."; an RC answer is not counted.
  if ((word != "EJRD" && word != "EJRZ") || answer->compare(0, 5, std::string(word) + "=") != 0)
    return;
  ++chunksRead_;
  if (ej_.number != faults_.corruptJournal) return;
  // "WORD=offset;count;data": the count one more than the data holds.
  size_t count = answer->find(';') + 1, end = answer->find(';', count);
  if (end == std::string::npos) return;  // the end of the file carries no data
  *answer = answer->substr(0, count) +
            std::to_string(std::stoul(answer->substr(count, end - count)) + 1) +
            answer->substr(end);
}

std::string SimPrinter::dispatch(std::string_view word, const std::vector<std::string>& p,
                                 bool hasParams) {
  if (word == "?ST") {
    int closings = static_cast<int>(journals().size());
    return "?ST=0;1;0;0;0;0;" + std::to_string(closings) + ";0;0;0";
  }
  if (word == "DSP") return rc(RC_OK);
  if (word == "DMP" || word == "D64") return dump(word, p);
  if (word == "EJLS") return ejList(p);
  if (word == "EJFS") return ejStat(p);
  if (word == "EJOP" || word == "EJOZ") return ejOpen(word, p, word == "EJOZ");
  if (word == "EJRD" || word == "EJRZ") {
    // The position is kept here and not sent by the client, so even an empty parameter is refused.
    if (hasParams) return rc(RC_PARAM1);
    bool packed = word == "EJRZ";
    // The read word has to match the open word: EJRD after EJOP, EJRZ after EJOZ.
    if (!ej_.active || ej_.packed != packed) return rc(RC_NOT_OPEN);
    return readChunk(word, &ej_, packed);
  }
  if (word == "EJCL" || word == "EJCZ") {
    // Closing with the word of the other mode is an error and leaves the journal open.
    bool was = ej_.active && ej_.packed == (word == "EJCZ");
    if (!was) return rc(RC_NOT_OPEN);
    ej_ = Open{};
    return rc(RC_OK);
  }
  // With a parameter this starts a new listing; the bare word asks for the next entry of the
  // current one.
  if (word == "FSLS") return fsList(p, hasParams);
  if (word == "FSOP") return fsOpen(p);
  if (word == "FSRD") {
    if (hasParams) return rc(RC_PARAM1);
    if (!fs_.active) return rc(RC_NOT_OPEN);
    return readChunk(word, &fs_, true);
  }
  if (word == "FSCL") {
    if (!fs_.active) return rc(RC_NOT_OPEN);
    fs_ = Open{};
    return rc(RC_OK);
  }
  return rc(RC_BAD_COMMAND);
}

// Address -1 asks for the size, other addresses for up to 64 bytes from there, with no need for
// alignment. Addresses arrive in decimal and go back in hex: a request for 64 is answered with 40.
// In a file of 100 bytes that block holds the last 36.
std::string SimPrinter::dump(std::string_view word, const std::vector<std::string>& p) {
  long type = 0, addr = 0;
  if (p.size() != 2 || !parseLong(p[0], 0, 3, &type)) return rc(RC_PARAM1);
  if (!parseLong(p[1], -1, 0x7FFFFFFF, &addr)) return rc(RC_PARAM2);
  unsigned char block[kDumpBlock];
  uint64_t size = 0;
  // One look at the file for its size and the block, as the printer reads its memory.
  long n =
      platform::treeReadAt(dir_, {kMemoryFiles[type]}, static_cast<uint64_t>(addr < 0 ? 0 : addr),
                           block, sizeof block, &size);
  // A memory file that cannot be read is reported as an unknown memory type.
  if (n < 0) return rc(RC_MEMORY_TYPE);
  std::string out;
  char head[64];
  if (addr == -1) {
    // The size is asked with DMP only; D64 knows no size query.
    snprintf(head, sizeof head, "DMP=%ld;%lX", type, static_cast<long>(size));
    out = word == "DMP" ? head : rc(RC_PARAM2);
  } else if (static_cast<uint64_t>(addr) >= size || n == 0) {
    out = rc(RC_ADDRESS);
  } else {
    snprintf(head, sizeof head, "%s=%ld;%lX;", std::string(word).c_str(), type, addr);
    out = head;
    if (word == "DMP") {
      for (long i = 0; i < n; ++i) {
        char hex[4];
        snprintf(hex, sizeof hex, "%02X", block[i]);
        out += hex;
      }
    } else {
      char text[kDumpBlock * 2];
      int len = b64encVamor(block, static_cast<size_t>(n), text, sizeof text);
      out += escapeField(std::string_view(text, static_cast<size_t>(len < 0 ? 0 : len)));
    }
  }
  return out;
}

// Reads the directory again at each call, so files added or removed meanwhile are seen. A
// directory that cannot be listed gives an empty list.
std::vector<SimPrinter::Journal> SimPrinter::journals() const {
  std::vector<Journal> list;
  std::vector<platform::TreeEntry> entries;
  if (platform::treeList(dir_ + "/ej", {}, &entries) != 0) return list;
  for (const platform::TreeEntry& e : entries) {
    const std::string& name = e.name;
    if (e.dir) continue;
    // The day's journals, and the public key entry as number 0.
    journal::JournalFileName f;
    // Skips foreign names, compressed journals and a number 0 that is not the key entry.
    if (!journal::parseJournalFileName(name, &f) || f.compressed || (f.z == 0 && !f.keyEntry))
      continue;
    list.push_back({f.z, name});
  }
  // ejList uses positions in this order as its index, so the sort is what makes the listing run by
  // journal number.
  std::sort(list.begin(), list.end(),
            [](const Journal& a, const Journal& b) { return a.number < b.number; });
  return list;
}

// The parameter is a position from 0, not a journal number. With journals 1 to 3, index 0 is
// journal 1 and names 1 as the next index; index 2 is journal 3 and names -1, the end.
std::string SimPrinter::ejList(const std::vector<std::string>& p) {
  long index = 0;
  if (p.size() != 1 || !parseLong(p[0], 0, 99999, &index)) return rc(RC_PARAM1);
  // The listing holds the daily journal files; entry 0, the key, is fetched by number.
  std::vector<Journal> all = journals(), days;
  for (auto& j : all)
    if (j.number > 0) days.push_back(j);
  if (days.empty()) return rc(RC_CARD_EMPTY);
  if (static_cast<size_t>(index) >= days.size()) return rc(RC_PARAM1);
  const Journal& j = days[static_cast<size_t>(index)];
  platform::TreeEntry st;
  if (platform::treeStat(dir_ + "/ej", {j.name}, false, &st) != 0) return rc(RC_FILE_OPEN);
  std::string date, time;
  stamp(st.mtime, &date, &time);
  long next = static_cast<size_t>(index) + 1 < days.size() ? index + 1 : -1;
  return "EJLS=" + std::to_string(index) + ";" + std::to_string(next) + ";" + escapeField(j.name) +
         ";" + std::to_string(st.size) + ";" + date + ";" + time;
}

// Here the parameter is the journal number itself, and 0 reaches the key entry. An unknown number
// and a file that cannot be examined give the same answer.
std::string SimPrinter::ejStat(const std::vector<std::string>& p) {
  long n = 0;
  if (p.size() != 1 || !parseLong(p[0], 0, 9999, &n)) return rc(RC_PARAM1);
  for (const Journal& j : journals()) {
    if (j.number != n) continue;
    platform::TreeEntry st;
    if (platform::treeStat(dir_ + "/ej", {j.name}, false, &st) != 0) break;
    std::string date, time;
    stamp(st.mtime, &date, &time);
    return "EJFS=" + std::to_string(n) + ";" + escapeField(j.name) + ";" + std::to_string(st.size) +
           ";" + date + ";" + time;
  }
  return rc(RC_FILE_OPEN);
}

std::string SimPrinter::ejOpen(std::string_view word, const std::vector<std::string>& p,
                               bool packed) {
  long n = 0;
  if (p.size() != 1 || !parseLong(p[0], 0, 9999, &n)) return rc(RC_PARAM1);
  for (const Journal& j : journals()) {
    if (j.number != n) continue;
    // Filled aside and moved into ej_ only when complete, so a half-loaded file does not become
    // the open one.
    Open f;
    bool ok = platform::treeReadFile(dir_ + "/ej", {j.name}, kMaxFile, &f.data) == 0;
    if (!ok || (packed && !gzip(std::string(f.data), &f.data))) break;
    f.active = true;
    f.packed = packed;
    f.number = static_cast<int>(n);
    ej_ = std::move(f);
    // The size reported is that of the data to be transferred, so for EJOZ it is the compressed
    // size.
    return std::string(word) + "=" + std::to_string(n) + ";0;" +
           std::to_string(packed ? kPackedChunk : kPlainChunk) + ";" +
           std::to_string(ej_.data.size()) + ";" + escapeField(j.name);
  }
  // A failed open also closes the journal that was open before; a bad parameter, refused above,
  // leaves it open.
  ej_ = Open{};
  return rc(RC_FILE_OPEN);
}

// Sends the offset before the chunk, the number of raw bytes in it and the encoded bytes, then
// advances. The count refers to the data before base64 or escaping, so the next offset is this
// offset plus the count.
std::string SimPrinter::readChunk(std::string_view word, Open* f, bool packed) {
  std::string head = std::string(word) + "=" + std::to_string(f->pos) + ";";
  std::string body;
  size_t count = 0;
  if (packed) {
    count = std::min(kPackedChunk, f->data.size() - f->pos);
    char text[kPackedChunk * 2];
    int n = b64enc(reinterpret_cast<const unsigned char*>(f->data.data() + f->pos), count, text,
                   sizeof text);
    body = escapeField(std::string_view(text, static_cast<size_t>(n < 0 ? 0 : n)));
  } else {
    // As many bytes as fit once escaped; a journal line end costs eight characters.
    size_t room = kMaxAnswer - head.size() - 8;
    while (count < kPlainChunk && f->pos + count < f->data.size()) {
      // Escaping one byte at a time lets the loop stop between bytes, so no escape sequence is
      // split over two answers.
      std::string e = escapeField(std::string_view(&f->data[f->pos + count], 1));
      if (body.size() + e.size() > room) break;
      body += e;
      ++count;
    }
  }
  f->pos += count;
  if (count == 0) return head + "0";  // end of file: the end offset and a zero count
  return head + std::to_string(count) + ";" + body;
}

std::string SimPrinter::fsList(const std::vector<std::string>& p, bool first) {
  if (first) {
    // Cleared before the path is checked, so a failed request leaves no older listing to continue.
    listing_.clear();
    std::vector<std::string> parts;
    std::vector<platform::TreeEntry> entries;
    if (p.size() != 1 || !pathParts(p[0], &parts) ||
        platform::treeList(dir_ + "/fs", parts, &entries) != 0) {
      return rc(RC_PARAM1);
    }
    std::vector<std::string> names;
    for (const platform::TreeEntry& e : entries) {
      std::string date, time;
      stamp(e.mtime, &date, &time);
      // A trailing slash marks a directory.
      names.push_back(escapeField(e.name + (e.dir ? "/" : "")) + ";" + std::to_string(e.size) +
                      ";" + date + ";" + time);
    }
    // Descending order, because pop_back takes the last element: the client receives the names
    // ascending.
    std::sort(names.begin(), names.end(), std::greater<>());
    listing_ = std::move(names);  // taken from the back
  } else if (!p.empty()) {
    return rc(RC_PARAM1);
  }
  // An empty directory gives this at the first request, a finished listing at each further one.
  if (listing_.empty()) return rc(RC_NO_MORE);
  std::string entry = listing_.back();
  listing_.pop_back();
  return "FSLS=" + entry;
}

std::string SimPrinter::fsOpen(const std::vector<std::string>& p) {
  // The previous file is closed first, so unlike ejOpen even a bad parameter leaves nothing open.
  fs_ = Open{};
  std::vector<std::string> parts;
  // No names means the root, which is a directory and cannot be opened as a file.
  if (p.size() != 1 || !pathParts(p[0], &parts) || parts.empty()) return rc(RC_PARAM1);
  Open f;
  if (platform::treeReadFile(dir_ + "/fs", parts, kMaxFile, &f.data) != 0) return rc(RC_FILE_OPEN);
  if (!gzip(std::string(f.data), &f.data)) return rc(RC_FILE_OPEN);
  f.active = f.packed = true;
  fs_ = std::move(f);
  std::string path;
  // The answer carries the path rebuilt from its names, not as it was sent: "log\day.txt" comes
  // back as "/log/day.txt".
  for (const auto& part : parts) path += "/" + part;
  return "FSOP=" + escapeField(path) + ";0;" + std::to_string(kPackedChunk) + ";" +
         std::to_string(fs_.data.size()) + ";" + escapeField(path);
}

}  // namespace kuv
