/*
 * Builds the error report text by joining the description, the location and the line number with
 * fixed separators, then adds the request to send a screenshot.
 */
#include "core/common/errorreport.h"

QString procedureErrorText(const QString& description, const QString& location, int line)
{
    return description + u"\r\n" + u"in Inkwarden2021/08/31." + location + u' ' + u"at line "
        + QString::number(line) + u"\r\r" + u"Please email screenshot of this message to "
        + QStringView(kSupportAddress);
}
