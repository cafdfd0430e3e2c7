// quillvane-db backups PATH, quillvane-db restore COPY PATH
#include "commands.h"

#include "core/store/backups.h"

#include <QFileInfo>

// Takes exactly the journal file's path; prints one line for each copy with its time, its journal
// and entry counts and its path, and returns 0 even when there are none.
int listBackups(const QStringList& args, Console& console)
{
    if (args.size() != 1)
        return usage(console.err);
    const Backups backups(args.at(0));
    const QList<Backups::Copy> copies = backups.copies();
    if (copies.isEmpty()) {
        console.out << "No copies in " << backups.folder() << ".\n";
        return 0;
    }
    for (const Backups::Copy& copy : copies) {
        const Backups::Counts counts = Backups::countsOf(copy.path);
        // A negative count, such as -1 for a copy whose counts could not be read, prints as "?".
        const auto count = [](qint64 number) {
            return number < 0 ? QStringLiteral("?") : QString::number(number);
        };
        console.out << copy.made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "  "
                    << count(counts.journals) << " journals  " << count(counts.entries)
                    << " entries  " << copy.path << '\n';
    }
    return 0;
}

// Takes the copy, then the journal file; it returns 1 when another instance holds the lock or the
// restore throws a StoreError.
int restoreBackup(const QStringList& args, Console& console)
{
    if (args.size() != 2)
        return usage(console.err);
    // Made absolute against the current folder, so the message names the copy by its full path.
    const QString copy = QFileInfo(args.at(0)).absoluteFilePath();
    const QString& path = args.at(1);
    const std::unique_ptr<QLockFile> lock = takeInstanceLock(console);
    if (!lock)
        return 1;
    try {
        // The returned text is where the replaced file was moved, empty when nothing was replaced.
        const QString aside = Backups(path).restore(copy);
        console.out << "Restored " << path << " from " << copy << ".\n";
        if (!aside.isEmpty())
            console.out << "The file it replaced is kept as " << aside << ".\n";
        return 0;
    } catch (const StoreError& failure) {
        console.err << failure.description() << "\n" << path << " was left as it is.\n";
        return 1;
    }
}
