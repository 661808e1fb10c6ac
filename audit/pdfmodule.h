// The C entry of the PDF renderer module (vamor-audit-pdf.so).
#pragma once

#include <cstddef>

namespace audit {

inline constexpr const char* kPdfModuleName = "vamor-audit-pdf.so";
inline constexpr const char* kPdfModuleEntry = "vamor_audit_write_pdf";

// Writes `html` laid out on A4 pages as the PDF file `path` (a temporary name renamed into
// place when complete). Returns 0, or 1 with the reason in error (NUL-terminated).
using WritePdfFn = int (*)(const char* html, const char* title, const char* path, char* error,
                           size_t errorSize);

}  // namespace audit
