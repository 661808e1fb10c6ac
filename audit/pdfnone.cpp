// A build without Qt's GUI module: every other form of the report, but no PDF.
#include "htmlreport.h"

namespace audit {

bool pdfSupported() {
  return false;
}

void setPdfModuleDirectory(const std::string&) {}

int writePdf(const std::string&, const std::string&, const std::string&, std::string* error) {
  *error = "this vamor-audit was built without PDF support (Qt 6 GUI)";
  return 1;
}

}  // namespace audit
