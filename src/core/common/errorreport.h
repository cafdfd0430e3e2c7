#pragma once

#include <QString>

// Where users send a screenshot of an error report.
inline constexpr char16_t kSupportAddress[] = u"support@quillvane.org";
inline constexpr char16_t kErrorReportCaption[] = u"Application Error";

// The text of the procedure error report: description, CR LF, the place of the
// failure, two bare CRs, then the request to send a screenshot.
QString procedureErrorText(const QString& description, const QString& location, int line);
