// quillvane-db import PATH SOURCE [--journal NAME] [--format F]
#include "commands.h"

#include "core/crypto/journalcrypto.h"
#include "core/import/journalimport.h"
#include "core/store/backups.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <map>
#include <memory>
#include <unistd.h>

using JournalCrypto::SecretBytes;

namespace {

// The parsed import command: the database file, the source to read, the name given with --journal
// (empty when none) and the format given with --format, which is absent when it is to be detected
// from the source.
struct ImportRequest {
    QString path;
    QString source;
    QString journal;
    std::optional<ImportFormat> format;
};

// Options may come anywhere, and each one takes the next argument as its value. Every other
// argument is positional, and exactly two are needed. For example "a.mdb notes.txt --journal
// Diary" gives path a.mdb, source notes.txt and journal Diary. An unknown format name refuses the
// whole command.
std::optional<ImportRequest> requestOf(const QStringList& args)
{
    ImportRequest request;
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if ((arg == u"--journal" || arg == u"--format") && i + 1 < args.size()) {
            const QString& value = args.at(++i);
            if (arg == u"--journal")
                request.journal = value;
            else if (!(request.format = formatNamed(value)))
                return std::nullopt;
        } else {
            positional << arg;
        }
    }
    // A "--journal" or "--format" with nothing after it, or an unknown option such as "--foo",
    // lands among the positionals and is refused here.
    if (positional.size() != 2 || positional.at(0).startsWith(u"--")
        || positional.at(1).startsWith(u"--"))
        return std::nullopt;
    request.path = positional.at(0);
    request.source = positional.at(1);
    return request;
}

// The journal name used when the source names none. A folder is named by the last part of its
// absolute path, so a relative folder still gets a name. A file is named by everything before its
// last dot, so "notes.2023.txt" gives "notes.2023".
QString fallbackName(const QString& source)
{
    const QFileInfo info(source);
    return info.isDir() ? QFileInfo(info.absoluteFilePath()).fileName() : info.completeBaseName();
}

// One line is printed before anything is asked or written. The date range appears only when there
// is at least one entry, and each left-out item gets its own line afterwards.
void describe(const SourceSummary& source, const QStringList& journals, Console& console)
{
    console.out << source.entryCount << " entries";
    if (source.entryCount > 0)
        console.out << " from " << source.firstDate << " to " << source.lastDate;
    console.out << ", into " << journals.join(QStringLiteral(", ")) << ".\n";
    for (const QString& left : source.leftOut)
        console.out << "Not imported: " << left << '\n';
}

// Unreadable entries are listed; the rest is imported only when the user says
// so.
bool agreesToPartialImport(const SourceSummary& source, Console& console)
{
    if (source.unreadable.isEmpty())
        return true;
    console.err << source.unreadable.size() << " entries cannot be read:\n";
    for (const QString& entry : source.unreadable)
        console.err << "  " << entry << '\n';
    // Surrounding spaces and case are ignored. Any answer but "y" or "yes", including an empty
    // line, declines.
    const QString answer =
        readLine(console,
                 QStringLiteral("Import the other %1 entries? [y/N] ").arg(source.entryCount))
            .trimmed()
            .toLower();
    return answer == u"y" || answer == u"yes";
}

// The data keys of the journals with a password the import goes into, from
// their passwords, asked before anything is written.
std::map<qint64, SecretBytes> keysOf(JournalStore& store, const QStringList& journals,
                                     Console& console)
{
    // Every target journal's key is unwrapped before the import writes anything, so a wrong
    // password stops the command with nothing imported. Journals that do not exist yet, or that
    // have no keys, are skipped. The map is keyed by journal id.
    std::map<qint64, SecretBytes> keys;
    for (const QString& name : journals) {
        const std::optional<JournalRow> journal = store.journalNamed(name);
        if (!journal || !journal->hasKeys())
            continue;
        std::optional<SecretBytes> key = JournalCrypto::unwrapWithPassword(
            journal->keys.passwordWrap, readSecret(console, u"Password of " + name + u": "));
        if (!key)
            throw ImportError(QStringLiteral("That is not the password of %1.").arg(name));
        keys.emplace(journal->id, std::move(*key));
    }
    return keys;
}

// "Importing: 5000 of 100000" on a terminal, rewritten in place, once the
// import has taken a second.
ImportProgress progressLine(Console& console)
{
    // When stderr is not a terminal, an empty progress function is returned, so piped or logged
    // output gets no carriage-return lines.
    if (!::isatty(STDERR_FILENO))
        return {};
    // The timer is shared so that each copy of the returned function sees the same start time. The
    // timer starts here, so calls in the first 1000 ms print nothing. The function holds the
    // console by reference and must not outlive it.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    return [&console, started](qsizetype done, qsizetype total) {
        if (started->elapsed() < 1000)
            return true;
        // The leading "\r" overwrites the previous report on the same line. A newline is added
        // only when done equals total, e.g. "Importing: 100000 of 100000".
        console.err << "\rImporting: " << done << " of " << total << (done == total ? "\n" : "");
        console.err.flush();
        return true;
    };
}

void report(const ImportOutcome& outcome, Console& console)
{
    for (const ImportOutcome::Journal& journal : outcome.journals) {
        console.out << "Imported " << journal.added << " entries into " << journal.name
                    << (journal.created ? " (a new journal)" : "");
        if (journal.alreadyThere > 0)
            console.out << "; " << journal.alreadyThere << " were already there";
        console.out << ".\n";
    }
    console.out << "The file as it was before is kept as " << outcome.backupCopy << ".\n";
}

// The order matters. The source is read and summarized first, then described, then agreed to. Only
// after that is the store opened through Backups, are passwords asked, and is anything imported.
// The callback for a password-protected jrnl source returns nothing when readSecret gives a null
// string.
int runImport(const ImportRequest& request, Console& console)
{
    const ImportFormat format = request.format ? *request.format : detectFormat(request.source);
    const SourceReader source(request.source, format, [&console] {
        const QString typed = readSecret(console, QStringLiteral("Password of the jrnl journal: "));
        return typed.isNull() ? std::nullopt : std::optional<QString>(typed);
    });
    const QString fallback = fallbackName(request.source);
    const QStringList journals =
        targetJournals(source.summary().journals, request.journal, fallback);
    describe(source.summary(), journals, console);
    // The summary is flushed so that it appears before the prompts that follow.
    console.out.flush();
    if (!agreesToPartialImport(source.summary(), console)) {
        console.err << "Nothing was imported.\n";
        return 1;
    }
    JournalStore store;
    Backups::openStore(store, request.path);
    std::map<qint64, SecretBytes> keys = keysOf(store, journals, console);
    const ImportOutcome outcome =
        importEntries(store, source, request.journal, fallback, progressLine(console),
                      [&keys](JournalStore& into, const JournalRow& journal) {
                          // This is called with each journal the import writes into. The key
                          // unwrapped earlier for that id is moved into the store, and journals
                          // without a key in the map are left as they are.
                          const auto key = keys.find(journal.id);
                          if (key != keys.end())
                              into.holdKey(journal, std::move(key->second));
                      });
    report(outcome, console);
    return 0;
}

} // namespace

// Bad arguments return usage's code before the instance lock is taken. The lock is held until this
// function returns. A ProcedureFailure from any step is reported with "Nothing was imported." and
// exit code 1.
int importJournal(const QStringList& args, Console& console)
{
    const std::optional<ImportRequest> request = requestOf(args);
    if (!request)
        return usage(console.err);
    const std::unique_ptr<QLockFile> lock = takeInstanceLock(console);
    if (!lock)
        return 1;
    try {
        return runImport(*request, console);
    } catch (const ProcedureFailure& failure) {
        console.err << failure.description() << "\nNothing was imported.\n";
        return 1;
    }
}
