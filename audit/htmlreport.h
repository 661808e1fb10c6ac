// The audit as a page a person reads, prints and signs: one self-contained HTML file
// (inline CSS, no scripts, nothing fetched).
#pragma once

#include <string>
#include <string_view>

#include "audit/reportdoc.h"

namespace audit {

std::string htmlPage(const ReportDoc& doc);

// The page of `run`, from the same run and reconciliation as the JSON report.
std::string htmlReport(const AuditRun& run, const Reconciliation& rec, const std::string& version,
                       Lang lang);

// Text as HTML character data or attribute value: markup characters escaped, the rest as
// printableText has it.
std::string htmlText(std::string_view text);

}  // namespace audit
