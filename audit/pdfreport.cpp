// The PDF renderer is a module of its own, loaded only when a PDF is asked for: the Qt
// GUI libraries it needs would otherwise be loaded, and cost, on every audit.
#include <dlfcn.h>

#include "htmlreport.h"
#include "pdfmodule.h"

namespace audit {

namespace {

// Found beside vamor-audit or in the tool directory, through the program's run path.
WritePdfFn loadRenderer(std::string* error) {
  void* module = dlopen(kPdfModuleName, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    if (error) *error = std::string("no PDF renderer: ") + dlerror();
    return nullptr;
  }
  auto fn = reinterpret_cast<WritePdfFn>(dlsym(module, kPdfModuleEntry));
  if (!fn && error) *error = std::string(kPdfModuleName) + " is not the PDF renderer";
  return fn;  // the module stays loaded: Qt does not unload cleanly
}

}  // namespace

bool pdfSupported() {
  return loadRenderer(nullptr) != nullptr;
}

int writePdf(const std::string& html, const std::string& title, const std::string& path,
             std::string* error) {
  WritePdfFn fn = loadRenderer(error);
  if (!fn) return 1;
  char why[512] = {};
  if (fn(html.c_str(), title.c_str(), path.c_str(), why, sizeof why) != 0) {
    *error = why;
    return 1;
  }
  return 0;
}

}  // namespace audit
