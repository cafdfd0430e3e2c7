/*
 * Helpers for the application title, paths beside the program, and checking that a file exists.
 */
#include "core/common/appinfo.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

QString appTitleFrom(const QString& productName)
{
    QString title = productName;
    // The body runs at least once, so "Night Book" becomes "Night" even though it is short.
    do {
        const qsizetype lastBlank = title.lastIndexOf(u' ');
        if (lastBlank < 0)
            break;
        title.truncate(lastBlank);
    } while (title.size() > 40);
    return title;
}

QString programFile(const QString& programFolder, const QString& relativeName)
{
    return QDir::toNativeSeparators(programFolder + u'/' + relativeName);
}

bool fileExists(const QString& path)
{
    const QFileInfo info(path);
    // Both existence and a valid modification time are required.
    return info.exists() && info.lastModified().isValid();
}
