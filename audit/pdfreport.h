// The report as PDF: the same document as the HTML page, laid out on A4 pages.
#pragma once

#include <string>

#include "audit/reportdoc.h"

namespace audit {

// Whether this build can write PDF: it was built with Qt's GUI module and finds its PDF
// renderer module beside the program, in the tool directory or in the directory set here.
// If not, *why (when given) says why.
bool pdfSupported(std::string* why = nullptr);
void setPdfModuleDirectory(const std::string& dir);

// Writes `doc` as the PDF file `path` (a temporary name renamed into place when complete).
// Returns 0, or 1 with the reason in *error.
int writePdf(const ReportDoc& doc, const std::string& path, std::string* error);

}  // namespace audit
