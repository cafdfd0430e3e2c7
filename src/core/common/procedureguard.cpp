/*
 * Formats a failed step with procedureErrorText and passes it to the reporter, when one was given.
 */
#include "core/common/procedureguard.h"

#include "core/common/errorreport.h"

void ProcedureGuard::report(const QString& description, int line)
{
    if (m_reporter)
        m_reporter(procedureErrorText(description, m_location, line));
}
