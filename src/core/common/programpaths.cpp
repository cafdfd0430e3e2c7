#include "core/common/programpaths.h"

#include "core/common/appinfo.h"

ProgramPaths portablePaths(const QString& programFolder)
{
    return {programFolder, programFile(programFolder, QStringLiteral("Journal.mdb"))};
}
