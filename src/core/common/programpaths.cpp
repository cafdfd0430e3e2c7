/*
 * Decides where the journal database lives: beside the program for a portable copy, or in the
 * user's data folder when the program sits in an installed layout. createUserDatabase first makes
 * the missing folders owner-only, then hands the file to JournalSchema::create.
 */
#include "core/common/programpaths.h"

#include "core/common/appinfo.h"
#include "core/store/schema.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

// The one file name used by both layouts.
constexpr auto kDatabaseName = u"Journal.mdb";

// Creates the missing folders of a path, outermost first, each 0700.
QString makeOwnerOnlyFolders(const QString& folder)
{
    QStringList missing;
    // Collects the missing folders, outermost first; at the root, whose parent path is itself, the
    // walk stops.
    for (QString path = QDir::cleanPath(folder); !QFileInfo::exists(path);) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    for (const QString& path : std::as_const(missing)) {
        // Each folder is made with owner read, write and search permissions only; the first one
        // that cannot be made ends the call with its name in the message.
        if (!QDir().mkdir(path, ownerOnly))
            return QStringLiteral("Cannot create the folder %1.").arg(QDir::toNativeSeparators(path));
    }
    // This catches a path that exists but is a file.
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("%1 is not a folder.").arg(QDir::toNativeSeparators(folder));
    return {};
}

} // namespace

ProgramPaths portablePaths(const QString& programFolder)
{
    return {programFolder, programFile(programFolder, QString::fromUtf16(kDatabaseName))};
}

bool isInstalledLayout(const QString& programFolder)
{
    const QDir folder(programFolder);
    // For "/usr/bin", the layout counts as installed when "/usr/share/quillvane" is a folder.
    return folder.dirName() == u"bin"
        && QFileInfo(folder.filePath(QStringLiteral("../share/quillvane"))).isDir();
}

QString userDatabasePath()
{
    return QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u'/' + kDatabaseName);
}

ProgramPaths resolveProgramPaths(const QString& programFolder)
{
    if (isInstalledLayout(programFolder))
        return {programFolder, userDatabasePath()};
    return portablePaths(programFolder);
}

QString createUserDatabase(const QString& databasePath)
{
    // An existing file is used as it is, without any check of its schema.
    if (QFileInfo::exists(databasePath))
        return {};
    const QString problem = makeOwnerOnlyFolders(QFileInfo(databasePath).path());
    if (!problem.isEmpty())
        return problem;
    // The text JournalSchema::create returns is this function's result.
    return JournalSchema::create(databasePath);
}
