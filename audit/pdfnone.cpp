// A build without Qt's GUI module: every other form of the report, but no PDF.
#include "audit/pdfreport.h"

namespace audit {

namespace {
const char kWhy[] = "this vamor-audit was built without PDF support (Qt 6 GUI)";
}

bool pdfSupported(std::string* why) {
  if (why) *why = kWhy;
  return false;
}

void setPdfModuleDirectory(const std::string&) {}

int writePdf(const ReportDoc&, const std::string&, std::string* error) {
  *error = kWhy;
  return 1;
}

}  // namespace audit
