// The PDF renderer is a module of its own, loaded only when a PDF is asked for: the Qt
// GUI libraries it needs would otherwise be loaded, and cost, on every audit.
#include "audit/pdfreport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "audit/pdfmodule.h"

namespace audit {

namespace {

std::string moduleDirectory;  // set by a program that keeps the module elsewhere

std::string programDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

// By its full path, where the program's run path would find it: beside the program, as
// built and as kestrin deploys it, or in the tool directory once installed. (The run
// path itself is not used: under a sanitizer the loader asks on the runtime's behalf.)
WritePdfFn loadRenderer(std::string* error) {
  std::string dirs[] = {moduleDirectory, programDirectory(),
                        programDirectory() + "/" VAMOR_BIN_TO_TOOLDIR};
  std::string why;
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    const std::string path = dir + "/" + kPdfModuleName;
    if (access(path.c_str(), F_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      why = dlerror();
      continue;
    }
    // The module stays loaded: Qt does not unload cleanly.
    if (auto fn = reinterpret_cast<WritePdfFn>(dlsym(module, kPdfModuleEntry))) return fn;
    why = path + " is not the PDF renderer";
  }
  if (error) *error = why.empty() ? std::string("no PDF renderer ") + kPdfModuleName : why;
  return nullptr;
}

}  // namespace

void setPdfModuleDirectory(const std::string& dir) {
  moduleDirectory = dir;
}

bool pdfSupported(std::string* why) {
  return loadRenderer(why) != nullptr;
}

int writePdf(const ReportDoc& doc, const std::string& path, std::string* error) {
  WritePdfFn fn = loadRenderer(error);
  if (!fn) return 1;
  char why[512] = {};
  if (fn(&doc, path.c_str(), why, sizeof why) != 0) {
    *error = why;
    return 1;
  }
  return 0;
}

}  // namespace audit
