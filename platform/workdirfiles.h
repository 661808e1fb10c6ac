// The names the tools have on disk in the window program's work directory: what it deploys
// there, what its tool runs write there, and what it keeps there. The window deploys and
// deletes by these lists, and the downloader never writes a printer's file under one of them.
#pragma once

#include <array>

namespace platform {

struct DeployedFile {
  const char* fileName;  // also the resource name under ":/tools/"
  bool executable;       // 0555 when set, else 0444 (the loader and Lua only read them)
};

#ifdef _WIN32
// Written in this order at window creation and deleted in the same order at close.
// On Windows the tools carry GnuPG and Lua 5.1 with them.
inline constexpr std::array<DeployedFile, 15> kDeployedFiles = {{
    {"hash.dll", false},
    {"iconv.dll", false},
    {"lua5.1.dll", false},
    {"vamorctl.dll", false},
    {"quillet.dll", false},
    {"download.exe", true},
    {"varnel-sk.exe", true},
    {"ostrel.exe", true},
    {"ostrel-sk.exe", true},
    {"gpg.exe", true},
    {"lua.exe", true},
    {"pellin.exe", true},
    {"brenna.lua", false},
    {"vamor-audit.exe", true},
    {"vamor-audit-pdf.dll", false},
}};

// Output files of the window's tool runs and the command scripts that make them, deleted
// at close after the deployed files.
inline constexpr std::array<const char*, 14> kToolOutputFiles = {
    "varnel1",           "varnelvseprom", "ejlist.cmd", "ejdown.cmd",  "varnel1.cmd",
    "varnelvseprom.cmd", "ejlist",        "firma",      "cleanup.cmd", "auditstatement",
    "auditerror",        "audit.json",    "audit.html", "audit.pdf"};

#else
// Written in this order at window creation and deleted in the same order at close.
// GnuPG and Lua 5.1 come from the system and are not carried.
inline constexpr std::array<DeployedFile, 11> kDeployedFiles = {{
    {"hash.so", false},
    {"libvamorctl.so", false},
    {"quillet.so", false},
    {"download", true},
    {"varnel-sk", true},
    {"ostrel", true},
    {"ostrel-sk", true},
    {"pellin", true},
    {"brenna.lua", false},
    {"vamor-audit", true},
    {"vamor-audit-pdf.so", false},
}};

// Output files of the window's tool runs, deleted at close after the deployed files.
inline constexpr std::array<const char*, 9> kToolOutputFiles = {
    "varnel1",    "varnelvseprom", "ejlist",     "firma",    "auditstatement",
    "auditerror", "audit.json",    "audit.html", "audit.pdf"};

#endif

// Kept between runs: the fiscal memory image, and varnel-sk's keyring directory.
inline constexpr std::array<const char*, 2> kKeptFiles = {"eprom.bin", "tmp"};

}  // namespace platform
