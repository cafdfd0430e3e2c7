/*
 * Builds two journals in a fresh folder, one locked by a password, and checks each export format
 * against exact expected output or, for PDF and OpenDocument, against structural markers. The
 * round trip reads every journal through readForExport while its key is held, saves the result,
 * imports it into a second folder and compares the name-and-entry lines that contentOf produces
 * for both folders. In contentOf and readAll each holdKeyOf is followed by forgetKey once that
 * journal is read. smallJournal supplies a fixed three-entry journal for the byte-exact format
 * tests.
 */
#include "core/crypto/journalcrypto.h"
#include "core/export/printeddocuments.h"
#include "core/import/journalimport.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// holdKeyOf unwraps with this same password, so changing it here changes both the locking and the
// unlocking side.
const QString kPassword = u"harbour fog"_s;

// Texts that a format could bend: line breaks of both kinds, spaces at the
// ends, an empty text, lines that look like the Markdown export's own
// headings, JSON's and HTML's special characters, text beyond the BMP.
const QStringList kTexts = {
    u"Title only."_s,
    u"Line one\r\nline two\r\n"_s,
    u"  spaced  \n\n"_s,
    QString(),
    u"## 09:30:00\n\n---\ntimes: [x]\n---"_s,
    u"\"quoted\" \\ back <b>&amp;</b> \t tab \u0001"_s,
    u"Zürich 日記 😀"_s,
};

// Two journals, one with a password, entries on two dates, two at the same
// time of the same date.
void fillJournals(JournalFolder& folder)
{
    JournalStore& store = folder.store();
    // The open journal's name holds double quotes, so JSON and front matter must escape it, and
    // the Markdown folder export uses it as a folder name.
    const qint64 open = store.insertJournal(u"Open \"book\""_s, QStringLiteral(""));
    // The stored part of the new keys goes into the journal row; the data key is handed to the
    // store, so the locked journal's entries are written while it is held.
    JournalCrypto::NewKeys keys = JournalCrypto::createKeys(kPassword);
    store.insertJournal(u"Private"_s, QString::fromUtf16(kCheckedByKeys), keys.stored);
    // The row is read back for its id and stored keys, which holdKey and insertEntry need.
    const JournalRow keyed = *store.journalNamed(u"Private"_s);
    store.holdKey(keyed, std::move(keys.keys.dataKey));
    // With seven texts, indexes 0 to 2 land on the first date and 3 to 6 on the second.
    // Open-journal times run 00:00:00, 01:00:00 and so on, except index 5 at 09:30:00, which
    // shares its day with index 4, the text that begins with a "## 09:30:00" heading. The locked
    // journal puts every entry at 23:59:59, so same-day entries tie on time.
    for (qsizetype i = 0; i < kTexts.size(); ++i) {
        const QString date = i < 3 ? u"2024-05-01"_s : u"2024-05-02"_s;
        const QString time = i == 5 ? u"09:30:00"_s : u"0%1:00:00"_s.arg(i);
        store.insertEntry(open, date, time, kTexts[i]);
        store.insertEntry(keyed.id, date, u"23:59:59"_s, kTexts[i]);
    }
}

// Unwraps the journal's data key with kPassword and hands it to the store; journals without keys
// are left as they are, since their entries need no key.
void holdKeyOf(JournalStore& store, const JournalRow& journal)
{
    if (journal.hasKeys())
        store.holdKey(journal,
                      *JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, kPassword));
}

// Every journal's name and entries (date, time, text) in the order they
// were stored, or sorted.
enum class Order { AsStored, Sorted };
// Gives a "# name" line per journal followed by "date|time|text" lines. Sorted sorts each
// journal's lines as whole strings, so entries tied on date and time are ordered by text, which
// makes the comparison independent of how an importer orders ties.
QStringList contentOf(JournalStore& store, Order order = Order::AsStored)
{
    QStringList lines;
    std::vector<JournalRow> journals;
    // Journals are collected first and their entries read in a second loop, so no entry walk runs
    // inside the journal walk.
    store.forEachJournal([&](const JournalRow& row) {
        journals.push_back(row);
        return true;
    });
    for (const JournalRow& journal : journals) {
        lines << u"# "_s + journal.name;
        holdKeyOf(store, journal);
        QStringList entries;
        store.forEachEntry(journal.id, [&](const EntryRow& row) {
            entries << row.date + u'|' + row.time + u'|' + row.entry;
            return true;
        });
        // Drops the key before the next journal, so each journal is read under its own key only.
        store.forgetKey();
        if (order == Order::Sorted)
            entries.sort();
        lines << entries;
    }
    return lines;
}

// Same walk as contentOf, but yields the export model of each journal, with entries in the
// requested order, while that journal's key is held.
std::vector<ExportedJournal> readAll(JournalStore& store, ExportOrder order)
{
    std::vector<ExportedJournal> read;
    std::vector<JournalRow> journals;
    store.forEachJournal([&](const JournalRow& row) {
        journals.push_back(row);
        return true;
    });
    for (const JournalRow& journal : journals) {
        holdKeyOf(store, journal);
        read.push_back(readForExport(store, journal, order));
        store.forgetKey();
    }
    return read;
}

// Three entries, two on one date and one on the next, whose name and texts carry what each format
// must escape: angle brackets, an ampersand, double quotes, a backslash and a newline.
ExportedJournal smallJournal()
{
    return {u"Trip <1>"_s,
            {{1, u"2024-05-01"_s, u"09:30:00"_s, "Left at dawn.\nRain & wind."},
             {2, u"2024-05-01"_s, u"21:00:00"_s, "Arrived."},
             {3, u"2024-05-02"_s, u"08:00:00"_s, "\"Home\"\\"}}};
}

} // namespace

// The exports beyond text and Word: exact Markdown, HTML and JSON, a paged
// PDF and an OpenDocument text, and the round trip back through the import.
class TestJournalExports : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("Quillvane JSON") << u"json"_s;
        QTest::newRow("Markdown folder") << u"markdown-folder"_s;
    }

    // Exported, then imported into an empty file: the same journals, entry
    // for entry (from JSON in the order they were stored; the Markdown folder
    // lists each day's entries by time).
    void roundTrip()
    {
        QFETCH(QString, format);
        // The app's JSON keeps stored order and is compared as stored; the Markdown folder is
        // exported by date and time and compared sorted.
        const Order order = format == u"json" ? Order::AsStored : Order::Sorted;
        JournalFolder original;
        fillJournals(original);
        const QStringList content = contentOf(original.store(), order);
        // Two name lines plus seven entries per journal: 16 lines, the empty text included.
        QCOMPARE(content.size(), 2 + 2 * kTexts.size());

        JournalFolder copy;
        QTemporaryDir exports;
        const std::vector<ExportedJournal> journals =
            readAll(original.store(),
                    format == u"json" ? ExportOrder::AsStored : ExportOrder::ByDateAndTime);
        if (format == u"json") {
            const QString file = exports.filePath(u"journals.json"_s);
            saveExport(ExportFormat::Json, journals, file);
            // Exports are written owner-only: 0600 for files, 0700 for folders.
            QCOMPARE(fileMode(file), 0600);
            importEntries(copy.store(), readSource(file, detectFormat(file)), QString(), {});
        } else {
            // Each journal goes into its own folder named after it and is imported on its own, so
            // the copy ends up with the same two journals.
            for (const ExportedJournal& journal : journals) {
                const QString folder = exports.filePath(journal.name);
                saveExport(ExportFormat::MarkdownFolder, {journal}, folder);
                QCOMPARE(fileMode(folder), 0700);
                // Only the first day's note is checked for its mode; the folder holds one note per
                // date.
                QCOMPARE(fileMode(folder + u"/2024-05-01.md"_s), 0600);
                importEntries(copy.store(), readSource(folder, detectFormat(folder)), QString(),
                              {});
            }
        }
        // A journal made by an import has no password yet; its entries are
        // the same.
        QCOMPARE(contentOf(copy.store(), order), content);
    }

    void markdownDocument()
    {
        // Expected layout: "# name", then "## date" per day and a bold time line per entry, texts
        // copied raw with no escaping; entries are split by a blank line, but the document ends
        // with a single newline.
        QCOMPARE(::markdownDocument(smallJournal()),
                 QByteArray("# Trip <1>\n\n## 2024-05-01\n\n**09:30:00**\n\nLeft at dawn.\nRain & "
                            "wind.\n\n**21:00:00**\n\nArrived.\n\n## 2024-05-02\n\n**08:00:00**\n\n"
                            "\"Home\"\\\n"));
    }

    void markdownDayNotes()
    {
        QTemporaryDir dir;
        // One note per date, named after it; each opens with front matter giving the date, the
        // quoted journal name and the list of that day's times, then an "## time" heading per
        // entry, the form that one of kTexts imitates.
        writeMarkdownFolder(smallJournal(), dir.path());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{u"2024-05-01.md"_s, u"2024-05-02.md"_s}));
        QCOMPARE(readBytes(dir.filePath(u"2024-05-01.md"_s)),
                 QByteArray("---\ndate: 2024-05-01\njournal: \"Trip <1>\"\ntimes: [\"09:30:00\", "
                            "\"21:00:00\"]\n---\n## 09:30:00\n\nLeft at dawn.\nRain & wind.\n\n"
                            "## 21:00:00\n\nArrived.\n\n"));
    }

    void htmlDocument()
    {
        const QString html = ::htmlDocument(smallJournal());
        // The title is escaped as &lt;1&gt;, and the head carries its own style block with print
        // rules.
        QVERIFY(html.startsWith(u"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
                                u"<title>Trip &lt;1&gt;</title>\n<style>"_s));
        QVERIFY(html.contains(u"@media print{"_s));
        QVERIFY(!html.contains(u"http"_s)); // nothing fetched
        // Everything after the head: a section per date and an article per entry, with &amp; and
        // &quot; escaped, the backslash kept and the newline left inside the paragraph rather than
        // turned into a line-break tag.
        QCOMPARE(
            html.section(u"</style>\n</head><body>\n"_s, 1),
            u"<h1>Trip &lt;1&gt;</h1>\n"
            u"<section>\n<h2>2024-05-01</h2>\n"
            u"<article><p class=\"time\">09:30:00</p><p class=\"text\">Left at dawn.\nRain "
            u"&amp; wind.</p></article>\n"
            u"<article><p class=\"time\">21:00:00</p><p class=\"text\">Arrived.</p></article>\n"
            u"</section>\n<section>\n<h2>2024-05-02</h2>\n"
            u"<article><p class=\"time\">08:00:00</p><p class=\"text\">&quot;Home&quot;\\</p>"
            u"</article>\n</section>\n</body></html>\n"_s);
    }

    void quillvaneJson()
    {
        // One entry object per line, indented two spaces, ids kept; only JSON's own escapes apply,
        // so quotes, backslash and newline are escaped while "<" and "&" stay literal.
        QCOMPARE(::quillvaneJson({smallJournal()}),
                 QByteArray("{\"format\": \"Quillvane journals\", \"version\": 1, \"journals\": [\n"
                            "{\"name\": \"Trip <1>\", \"entries\": [\n"
                            "  {\"id\": 1, \"date\": \"2024-05-01\", \"time\": \"09:30:00\", "
                            "\"text\": \"Left at dawn.\\nRain & wind.\"},\n"
                            "  {\"id\": 2, \"date\": \"2024-05-01\", \"time\": \"21:00:00\", "
                            "\"text\": \"Arrived.\"},\n"
                            "  {\"id\": 3, \"date\": \"2024-05-02\", \"time\": \"08:00:00\", "
                            "\"text\": \"\\\"Home\\\"\\\\\"}]}\n]}\n"));
    }

    // Paged, with the journal's name on every page and its number: read back
    // with pdftotext.
    void pdf()
    {
        ExportedJournal journal = smallJournal();
        // 120 extra entries force several pages. Days cycle with n % 28 + 1, zero-padded to two
        // digits: n = 0 gives 01, n = 27 gives 28, n = 28 gives 01 again. Ids start at 10, clear
        // of the three in smallJournal.
        for (int n = 0; n < 120; ++n)
            journal.entries.push_back({n + 10, u"2024-06-%1"_s.arg(n % 28 + 1, 2, 10, QChar(u'0')),
                                       u"10:00:00"_s, "Zürich entry " + QByteArray::number(n)});
        QTemporaryDir dir;
        const QString file = dir.filePath(u"trip.pdf"_s);
        saveExport(ExportFormat::Pdf, {journal}, file);
        QCOMPARE(fileMode(file), 0600);
        QVERIFY(readBytes(file).startsWith("%PDF-"));
        QProcess pdftotext;
        pdftotext.start(u"pdftotext"_s, {u"-layout"_s, file, u"-"_s});
        // Without the tool the test is skipped rather than failed.
        if (!pdftotext.waitForStarted())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QVERIFY(pdftotext.waitForFinished());
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        // pdftotext ends each page with a form feed, so counting them gives the page count.
        const qsizetype pages = text.count(u'\f');
        QVERIFY2(pages >= 3, qPrintable(text.left(400)));
        QCOMPARE(text.count(u"Trip <1>"_s), pages + 1); // atop each page, and the title
        // Every footer must carry the final total, "Page p of N" with N the counted pages.
        for (qsizetype page = 1; page <= pages; ++page)
            QVERIFY(text.contains(u"Page %1 of %2"_s.arg(page).arg(pages)));
        QVERIFY(text.contains(u"Rain & wind."_s));
        // The last added entry shows nothing was cut off and that the non-ASCII letter survives.
        QVERIFY(text.contains(u"Zürich entry 119"_s));
    }

    // A valid OpenDocument text: a zip whose first member is its mimetype.
    void openDocument()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"trip.odt"_s);
        saveExport(ExportFormat::OpenDocument, {smallJournal()}, file);
        QCOMPARE(fileMode(file), 0600);
        const QByteArray bytes = readBytes(file);
        // A zip local file header starts with these four bytes; its fixed part is 30 bytes long,
        // so the first member's name begins at offset 30.
        QVERIFY(bytes.startsWith("PK\x03\x04"));
        QCOMPARE(bytes.mid(30, 8), QByteArray("mimetype"));
        // The 39-byte media type follows the 8-byte name directly, so that member must be stored
        // uncompressed with no extra field.
        QCOMPARE(bytes.mid(38, 39), QByteArray("application/vnd.oasis.opendocument.text"));
    }
};

// Builds the application object and runs each private slot as a test function.
QTEST_MAIN(TestJournalExports)
#include "test_journalexports.moc"
