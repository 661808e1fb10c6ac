// Printers of the data maker copied into audit directories, vamor-audit run as a process,
// and its JSON report read back through Python's json module into "path -> value" pairs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace audit_support {

using namespace testsupport;

inline const std::string kBin = binDir().string();

// One directory as the audit reads it: eprom.bin and the journals side by side.
inline fs::path auditDir(const Printer& p, const fs::path& dir) {
  fs::create_directories(dir);
  fs::copy_file(p.eprom(), dir / "eprom.bin", fs::copy_options::overwrite_existing);
  for (const auto& j : p.journals)
    fs::copy_file(j, dir / j.filename(), fs::copy_options::overwrite_existing);
  return dir;
}

inline RunResult audit(const fs::path& dir, const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {kBin + "/vamor-audit"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(dir.string());
  return runIn(dir.parent_path(), argv);
}

// Every scalar of the report by its path ("printer/dkp", "journals/NAME/problems"); a list
// of scalars is one value; list items that are objects with a "file" go by that name.
inline std::map<std::string, std::string> readReport(const fs::path& json) {
  static const char* kFlatten = R"(
import json, sys
def walk(path, v):
    if isinstance(v, dict):
        for k, x in v.items(): walk(path + [k], x)
    elif isinstance(v, list) and any(isinstance(x, (dict, list)) for x in v):
        for i, x in enumerate(v):
            walk(path + [x["file"] if isinstance(x, dict) and "file" in x else str(i)], x)
    else:
        print("/".join(path) + "\t" + json.dumps(v, ensure_ascii=False))
walk([], json.load(open(sys.argv[1], encoding="utf-8")))
)";
  RunResult r = runIn(json.parent_path(), {"python3", "-c", kFlatten, json.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> out;
  for (const auto& line : splitLines(r.out)) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

}  // namespace audit_support
