/*
 * Times importing one large seeded journal from two source formats, Quillvane JSON and a jrnl text
 * file, each into fresh empty files. Each import is set beside a plain one-transaction insert of
 * the same rows, already in memory. The peak memory of each import is measured in a child process:
 * memoryGrowthMb restarts this executable with --import-memory, which runs importMemoryChild and
 * prints one number for the parent to read. Last, it times a PDF export of up to 10,000 entries
 * while an UnansweredStretch probe records the longest gap in event handling.
 */
#include "importbench.h"

#include "core/export/printeddocuments.h"
#include "core/import/journalimport.h"
#include "core/store/schema.h"
#include "gui/common/answering.h"
#include "report.h"
#include "seed.h"
#include "support/unansweredstretch.h"
#include "timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTime>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

// Dereferences the lookup, so the file must hold a journal named "Journal 1", as the seeded file
// does.
ExportedJournal readJournal(const QString& path, ExportOrder order)
{
    JournalStore store;
    store.open(path);
    const JournalRow journal = *store.journalNamed(QStringLiteral("Journal 1"));
    return readForExport(store, journal, order);
}

// jrnl's plain-text form of the entries, with its default time form.
QByteArray jrnlText(const ExportedJournal& journal)
{
    // Each time is parsed as an ISO time and written in 12-hour form. For example, "14:05:00"
    // becomes "[date 02:05:00 PM] ", followed by the text and a blank line.
    QByteArray text;
    for (const EntryRecord& entry : journal.entries)
        text += '[' + entry.date.toUtf8() + ' '
            + QTime::fromString(entry.time, Qt::ISODate)
                  .toString(QStringLiteral("hh:mm:ss AP"))
                  .toUtf8()
            + "] " + entry.entryUtf8 + "\n\n";
    return text;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed open or a short write stops the whole run, since later timings would read a broken
    // source.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Fresh, empty journal files in a folder, one for each run.
class EmptyFiles {
public:
    // Only a reference is kept, so the folder must outlive this object.
    explicit EmptyFiles(const QTemporaryDir& dir)
        : m_dir(dir)
    {
    }
    QString next()
    {
        // Every file is named Journal.mdb, so each run gets its own folder: run1, run2 and so on.
        // mkpath creates the folder before the schema is written.
        const QString path = m_dir.filePath(QStringLiteral("run%1/Journal.mdb").arg(++m_made));
        QDir().mkpath(QFileInfo(path).path());
        JournalSchema::create(path);
        return path;
    }

private:
    const QTemporaryDir& m_dir;
    int m_made = 0;
};

void importInto(const QString& path, const QString& source)
{
    JournalStore store;
    store.open(path);
    // Goes through the program's own import path, with the format detected from the file as a
    // user's import would be.
    importEntries(store, SourceReader(source, detectFormat(source)), QString(),
                  QStringLiteral("Journal 1"));
}

// The floor: the rows the source holds, already in memory, inserted into an
// empty file by a plain loop in one transaction (the file's sync triggers
// run, as for every insert).
void bulkInsert(const QString& path, const ImportSource& source)
{
    // The entries name journal 1, which assumes the journal inserted into the empty file gets that
    // id.
    SQLite::Database target(QFile::encodeName(path).constData(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(target);
    target.exec("INSERT INTO Journals (name, password) VALUES ('Journal 1', '')");
    SQLite::Statement insert(target,
                             "INSERT INTO Entries (journal_id, entry_date, entry_time, "
                             "entry) VALUES (1, ?, ?, ?)");
    // Only the first journal of the source is inserted. reset lets the same prepared statement run
    // again with the next row's bindings.
    for (const ImportedEntry& entry : source.journals.front().entries) {
        insert.bind(1, entry.date.toStdString());
        insert.bind(2, entry.time.toStdString());
        insert.bind(3, entry.text.toStdString());
        insert.exec();
        insert.reset();
    }
    // Without the commit, the Transaction's destructor rolls back and the file stays empty.
    transaction.commit();
}

template <typename Work> double timedRuns(int runs, EmptyFiles& files, const Work& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        // The new empty file is made before the timer starts, so schema creation is not part of
        // any time.
        const QString path = files.next();
        QElapsedTimer timer;
        timer.start();
        work(path);
        times.push_back(elapsedMs(timer));
    }
    return medianOf(std::move(times));
}

double memoryGrowthMb(const QString& path, const QString& source)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--import-memory"), path, source});
    child.waitForFinished(600000);
    return child.readAllStandardOutput().trimmed().toDouble() / 1024.0;
}

void measureImport(Report& report, const QString& label, const QString& source, int runs,
                   EmptyFiles& files)
{
    // The source is parsed once, outside the timing, to get the count and the in-memory rows for
    // the insert, so the insert's time has no parsing in it.
    const ImportSource read = readSource(source, detectFormat(source));
    const qsizetype count = read.entryCount();
    const double program =
        timedRuns(runs, files, [&](const QString& path) { importInto(path, source); });
    const double floor =
        timedRuns(runs, files, [&](const QString& path) { bulkInsert(path, read); });
    report.row(QStringLiteral("import %1 entries from %2, beside one-transaction insert")
                   .arg(count)
                   .arg(label),
               program, floor);
    // The ratio compares growth with file size. For example, 30 MB extra for a 12 MB source prints
    // 2.50x.
    const double sourceMb = QFileInfo(source).size() / 1048576.0;
    const double grownMb = memoryGrowthMb(files.next(), source);
    report.line(QStringLiteral("import from %1: extra peak memory %2 MB for a source of %3 MB "
                               "(%4x)")
                    .arg(label)
                    .arg(grownMb, 0, 'f', 1)
                    .arg(sourceMb, 0, 'f', 1)
                    .arg(grownMb / sourceMb, 0, 'f', 2));
}

} // namespace

int importMemoryChild(const QString& path, const QString& source)
{
    // The resident size before the import is subtracted from the peak after it, so only the growth
    // during the import is reported.
    const qint64 before = statusKb("VmRSS:");
    importInto(path, source);
    // This single line is all the parent reads from standard output.
    QTextStream(stdout) << (statusKb("VmHWM:") - before) << '\n';
    return 0;
}

void measureImportExport(Report& report, int entries, int runs)
{
    QTemporaryDir dir;
    const QString seeded = dir.filePath(QStringLiteral("seeded.mdb"));
    seedJournalDatabase(seeded, {1, entries, 7, QString()});
    const QString json = dir.filePath(QStringLiteral("journals.json"));
    const QString jrnl = dir.filePath(QStringLiteral("journal.txt"));
    // The JSON keeps stored order, while the jrnl text and the PDF use date-and-time order.
    writeFile(json, quillvaneJson({readJournal(seeded, ExportOrder::AsStored)}));
    const ExportedJournal byTime = readJournal(seeded, ExportOrder::ByDateAndTime);
    writeFile(jrnl, jrnlText(byTime));
    EmptyFiles files(dir);
    measureImport(report, QStringLiteral("Quillvane JSON"), json, runs, files);
    measureImport(report, QStringLiteral("a jrnl text file"), jrnl, runs, files);

    // Takes at most the first 10,000 entries. For example, with 5,000 entries all 5,000 are
    // exported.
    ExportedJournal tenThousand{byTime.name, {}};
    tenThousand.entries.assign(byTime.entries.begin(),
                               byTime.entries.begin()
                                   + qMin<qsizetype>(10000, byTime.entries.size()));
    // As the Export command writes it: on a thread of its own, the window's
    // event loop running meanwhile.
    const QString pdf = dir.filePath(QStringLiteral("journal.pdf"));
    std::vector<double> times;
    std::vector<double> stretches;
    QObject context;
    UnansweredStretch stretch(&context);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Reset on each run, so longestMs gives that run's longest gap only, and the median is
        // taken over runs.
        stretch.reset();
        stretch.start();
        whileAnswering([&] { saveExport(ExportFormat::Pdf, {tenThousand}, pdf); });
        stretch.stop();
        times.push_back(elapsedMs(timer));
        stretches.push_back(stretch.longestMs());
    }
    // The size is that of the file the last run wrote. The floor column is 0 because no floor is
    // measured for the export.
    report.row(QStringLiteral("export %1 entries to PDF (%2 MB; bound 10 s)")
                   .arg(tenThousand.entries.size())
                   .arg(QFileInfo(pdf).size() / 1048576.0, 0, 'f', 1),
               medianOf(std::move(times)), 0);
    report.row(QStringLiteral("longest unanswered stretch, PDF export (ms)"),
               medianOf(std::move(stretches)), 0);
}
