// The downloader's name rules: the memories' names, and which names from the printer may
// become files in the working directory.
#include <cstring>
#include <string_view>

#include "download/download.h"
#include "journal/filename.h"
#include "platform/filename.h"
#include "platform/workdirfiles.h"

namespace {

const char* const memNames[] = {"sram", "flash", "eprom", "eeprom"};

}  // namespace

const char* memoryName(int memType) {
  return memNames[memType];
}

bool hasControl(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool isJournalName(std::string_view name) {
  journal::JournalFileName f;
  return journal::parseJournalFileName(name, &f) && !f.compressed;
}

bool isReservedName(std::string_view name) {
  // Any name with ".ej" is a journal or a copy of one, which the window deletes at close;
  // the key entry is what a journal download writes too. Case is ignored, as Windows
  // ignores it: "DOWNLOAD.EXE" there is the downloader itself.
  for (size_t at = 0; at + 3 <= name.size(); ++at)
    if (platform::sameFileName(name.substr(at, 3), ".ej")) return true;
  if (isJournalName(name)) return true;
  // What the window's work directory holds for itself.
  for (const platform::DeployedFile& f : platform::kDeployedFiles)
    if (platform::sameFileName(name, f.fileName)) return true;
  for (std::string_view own : platform::kToolOutputFiles)
    if (platform::sameFileName(name, own)) return true;
  for (std::string_view own : platform::kKeptFiles)
    if (platform::sameFileName(name, own)) return true;
  return false;
}

bool isKeyName(std::string_view name) {
  // The key form of a journal download; a journal's own name is never the key's.
  if (isJournalName(name)) return name.substr(name.size() - 4) == ".asc";
  if (name.empty() || name.size() > MAX_KEY_NAME || name[0] == '.') return false;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_';
    if (!plain) return false;
  }
  return platform::isPlainFileName(name) && !isReservedName(name);
}

int makeLocalName(const char* name, const char* suffix, char* out) {
  // One plain file here, and on Windows too: no separator, drive, stream or device name.
  std::string_view n(name);
  if (!platform::isPlainFileName(n)) return NAME_ILLEGAL;
  size_t suffixLen = strlen(suffix);
  if (n.size() + suffixLen > MAX_LOCAL_NAME) return NAME_TOO_LONG;
  memcpy(out, n.data(), n.size());
  memcpy(out + n.size(), suffix, suffixLen + 1);
  return platform::isPlainFileName(out) ? NAME_OK : NAME_ILLEGAL;
}
