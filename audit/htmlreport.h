// The audit as a report a person reads, prints and signs: one self-contained HTML page
// (inline CSS, no scripts, nothing fetched), and the same page as PDF.
#pragma once

#include <string>

#include "report.h"

namespace audit {

// The page, rendered from the same run and reconciliation as the JSON report.
std::string htmlReport(const AuditRun& run, const Reconciliation& rec, const std::string& version,
                       Lang lang);

// Text as HTML character data or attribute value: markup characters escaped, bytes that
// are not UTF-8 taken as Latin-1 (as in the JSON), control characters as U+FFFD.
std::string htmlText(std::string_view text);

// Whether this build can write PDF: it was built with Qt's GUI module and finds its PDF
// renderer module beside the program, in the tool directory or in the directory set here.
bool pdfSupported();
void setPdfModuleDirectory(const std::string& dir);

// Writes `html` laid out on A4 pages as the PDF file `path` (a temporary name renamed into
// place when complete). Returns 0, or 1 with the reason in *error.
int writePdf(const std::string& html, const std::string& title, const std::string& path,
             std::string* error);

}  // namespace audit
