// The C entry of the PDF renderer module (vamor-audit-pdf.so).
#pragma once

#include <cstddef>

#include "audit/reportdoc.h"

namespace audit {

inline constexpr const char* kPdfModuleName = "vamor-audit-pdf.so";
inline constexpr const char* kPdfModuleEntry = "vamor_audit_write_pdf";

// Writes `doc` laid out on A4 pages as the PDF file `path` (a temporary name renamed into
// place when complete). Returns 0, or 1 with the reason in error (NUL-terminated). The
// document crosses as it is: the module is built with the program, from the same sources.
using WritePdfFn = int (*)(const ReportDoc* doc, const char* path, char* error, size_t errorSize);

}  // namespace audit
