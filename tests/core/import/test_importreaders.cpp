/*
 * Runs each import reader over tiny sources written from their documented layouts and compares the
 * flattened "date|time|text" lines with the left-out and unreadable notes. Data-driven rows write
 * files into a temporary folder with writeFiles; detectFormat must then name the expected format
 * before readSource reads with it. Other tests get their sources from outside: a Python script
 * calling an installed package's own storage code, a zip built by writeZip and encrypted journals
 * built by jrnlEncrypted. Refusal rows check the exact error wording, positions included, and the
 * last group checks that a bad entry is named while its neighbours are still read.
 */
#include "core/import/importsource.h"
#include "core/store/journalstore.h"
#include "importfixtures.h"
#include "support/files.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The files of a source by their path in a folder.
using SourceFiles = QList<std::pair<QString, QByteArray>>;

// Creates each file's parent folders first, so names like "2013/06/09.txt" work; returns the
// folder itself, to which callers append a file name when the source is a single file.
QString writeFiles(const QTemporaryDir& dir, const SourceFiles& files)
{
    for (const auto& [name, bytes] : files) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        writeBytes(path, bytes);
    }
    return dir.path();
}

// Twelve-hour stamps: 11:59 PM must become 23:59:00 and 12:05 AM must become 00:05:00. The
// non-ASCII text is given as UTF-8 escapes.
const QByteArray kJrnlText = "[2024-05-01 09:30:00 AM] Title only.\n"
                             "\n"
                             "[2024-05-01 11:59:00 PM] Starred title *\n"
                             "Body with @tag and #other.\n"
                             "Z\xc3\xbcrich caf\xc3\xa9 \xe2\x9c\x93\n"
                             "\n"
                             "[2024-05-02 12:05:00 AM] Life is good. But I'm better.\n";

// Single-file sources carry no journal name, hence "# ". Blank separator lines and the final
// newline belong to no text, while the star after a title stays in it.
const QStringList kJrnlEntries = {
    u"# "_s,
    u"2024-05-01|09:30:00|Title only."_s,
    u"2024-05-01|23:59:00|Starred title *\nBody with @tag and #other.\nZürich café ✓"_s,
    u"2024-05-02|00:05:00|Life is good. But I'm better."_s,
};

// The start of a Quillvane JSON file, up to its journals.
const QByteArray kQuillvaneHead =
    "{\"format\": \"Quillvane journals\", \"version\": 1, \"journals\": ";

// Works on its own copy, so kJrnlText is unchanged; every LF becomes CRLF.
QByteArray withCrLf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

} // namespace

// Lets SourceFiles serve as a QTest data column.
Q_DECLARE_METATYPE(SourceFiles)

// Each reader over small sources written from the documented formats, with
// their awkward cases; and the refusals of malformed ones.
class TestImportReaders : public QObject {
    Q_OBJECT

private slots:
    void reads_data()
    {
        QTest::addColumn<SourceFiles>("files");
        QTest::addColumn<QString>("source"); // in the folder; empty: the folder
        QTest::addColumn<QString>("format"); // as detected
        QTest::addColumn<QStringList>("entries");
        // Notes about content the reader skips on purpose, compared exactly.
        QTest::addColumn<QStringList>("leftOut");

        QTest::newRow("jrnl text") << SourceFiles{{u"journal.txt"_s, kJrnlText}} << u"journal.txt"_s
                                   << u"jrnl"_s << kJrnlEntries << QStringList();
        QTest::newRow("jrnl text, CRLF")
            << SourceFiles{{u"journal.txt"_s, withCrLf(kJrnlText)}} << u"journal.txt"_s << u"jrnl"_s
            << kJrnlEntries << QStringList();
        // QByteArray(kJrnlText) makes a writable copy for replace; a UTF-8 byte-order mark and
        // CR-only line ends must read the same as the plain file.
        QTest::newRow("jrnl text, a byte-order mark and lone CRs")
            << SourceFiles{{u"journal.txt"_s,
                            "\xef\xbb\xbf" + QByteArray(kJrnlText).replace('\n', '\r')}}
            << u"journal.txt"_s << u"jrnl"_s << kJrnlEntries << QStringList();
        // Day files under year and month folders; the stray notes.md is skipped without a note,
        // and a stamp without seconds gets :00.
        QTest::newRow("jrnl folder, 24-hour times")
            << SourceFiles{{u"2013/06/09.txt"_s,
                            "[2013-06-09 15:39] My first entry.\n"
                            "Everything is alright\n"},
                           {u"2013/06/10.txt"_s,
                            "[2013-06-10 15:40] Life is good.\n"
                            "But I'm better.\n"},
                           {u"notes.md"_s, "not a day"}}
            << QString() << u"jrnl"_s
            << QStringList{u"# "_s, u"2013-06-09|15:39:00|My first entry.\nEverything is alright"_s,
                           u"2013-06-10|15:40:00|Life is good.\nBut I'm better."_s}
            << QStringList();
        // A starred entry gets " *" after its title; an empty body adds nothing, a trailing
        // newline is trimmed, and tags appear only as they stand in the body.
        QTest::newRow("jrnl JSON") << SourceFiles{{u"export.json"_s,
                                                   R"({"tags": {"@work": 1}, "entries": [
                 {"title": "Title only.", "body": "", "date": "2024-05-01", "time": "09:30",
                  "tags": [], "starred": false},
                 {"title": "Starred", "body": "Body @work \u00e9\n", "date": "2024-05-01",
                  "time": "23:59", "tags": ["@work"], "starred": true}]})"}}
                                   << u"export.json"_s << u"jrnl-json"_s
                                   << QStringList{u"# "_s, u"2024-05-01|09:30:00|Title only."_s,
                                                  u"2024-05-01|23:59:00|Starred *\nBody @work é"_s}
                                   << QStringList();
        // Sydney left daylight saving at 03:00 on 2024-04-07 (16:00 UTC):
        // 15:30 and 16:30 UTC are both 02:30 there. New York began it at
        // 02:00 on 2024-03-10 (07:00 UTC).
        QTest::newRow("Day One JSON")
            << SourceFiles{{u"Journal.json"_s, R"({"metadata": {"version": "1.0"}, "entries": [
                 {"uuid": "A1", "creationDate": "2024-03-30T13:30:00Z", "timeZone": "Australia/Sydney",
                  "text": "Past midnight in Sydney\\. Caf\u00e9\\!", "tags": ["travel", "two words"],
                  "starred": true,
                  "photos": [{"identifier": "P1", "md5": "ab12", "type": "jpeg"},
                             {"identifier": "P2", "md5": "cd34", "type": "png", "filename": "beach.png"}]},
                 {"uuid": "A2", "creationDate": "2024-04-06T15:30:00Z", "timeZone": "Australia/Sydney",
                  "text": "Before the change \\- daylight"},
                 {"uuid": "A3", "creationDate": "2024-04-06T16:30:00Z", "timeZone": "Australia/Sydney",
                  "text": "After the change"},
                 {"uuid": "A4", "creationDate": "2024-03-10T06:30:00Z", "timeZone": "America/New_York",
                  "text": "1\\. Standard time"},
                 {"uuid": "A5", "creationDate": "2024-03-10T07:30:00Z", "timeZone": "America/New_York",
                  "text": "![](dayone-moment:\/\/P9)\n\nDaylight time"}]})"}}
            << u"Journal.json"_s << u"dayone"_s
            << QStringList{u"# Journal"_s,
                           u"2024-03-31|00:30:00|Past midnight in Sydney. Café!\n\nTags: travel, "
                           u"two "
                           u"words\n\nStarred"_s,
                           u"2024-04-07|02:30:00|Before the change - daylight"_s,
                           u"2024-04-07|02:30:00|After the change"_s,
                           u"2024-03-10|01:30:00|1. Standard time"_s,
                           u"2024-03-10|03:30:00|![](dayone-moment://P9)\n\nDaylight time"_s}
            << QStringList{u"2 photos of Journal.json (pictures are not imported): ab12.jpeg, "
                           u"beach.png"_s};
        // Month files named year-month; entries come out month by month, so the file listed second
        // comes first. Day 2 with an empty text yields no entry; categories follow the text as
        // "Name: value" lines, or just the name when null. Every entry gets 00:00:00 and markup is
        // kept as written.
        QTest::newRow("RedNotebook month")
            << SourceFiles{{u"2024-05.txt"_s,
                            "1: {text: \"Ein Tag in Z\xc3\xbcrich.\\n**bold** //italic//\"}\n"
                            "2: {text: ''}\n"
                            "24:\n"
                            "  Ideas: {\"Invent Anti-Hangover machine\": null}\n"
                            "  Work: null\n"
                            "  text: \"This is another text entry.\"\n"},
                           {u"2024-04.txt"_s, "30: {text: \"= Title =\\n- a list\"}\n"}}
            << QString() << u"rednotebook"_s
            << QStringList{u"# "_s, u"2024-04-30|00:00:00|= Title =\n- a list"_s,
                           u"2024-05-01|00:00:00|Ein Tag in Zürich.\n**bold** //italic//"_s,
                           u"2024-05-24|00:00:00|This is another text entry.\n\nIdeas: Invent "
                           u"Anti-Hangover machine\nWork"_s}
            << QStringList();
        // Members may come in any order, an unknown member with nested values is skipped, JSON
        // escapes including a surrogate pair are decoded, the id is not part of the text, and a
        // journal with no entries still gives its name line.
        QTest::newRow("Quillvane JSON, members in any order")
            << SourceFiles{{u"journals.json"_s, R"({"journals": [
                {"entries": [{"text": "caf\u00e9 \u0022x\u0022\n\ud83d\ude00\t\u002f", "time": "09:30:00",
                              "extra": [1, -2.5e3, true, null, {"k": [false]}],
                              "date": "2024-05-01", "id": 7}],
                 "name": "Trip"},
                {"name": "Home", "entries": []}],
              "version": 1, "format": "Quillvane journals"})"}}
            << u"journals.json"_s << u"quillvane-json"_s
            << QStringList{u"# Trip"_s, u"2024-05-01|09:30:00|café \"x\"\n😀\t/"_s, u"# Home"_s}
            << QStringList();
        // The journal takes the name of the folder given, patched into the first expected line in
        // reads. "created" supplies date and time and tags are appended; a note without front
        // matter takes its date from the file name at 00:00:00 with CRLF removed; a "date" in
        // front matter wins over the file name. Entries follow file order, not date order.
        QTest::newRow("Markdown notes")
            << SourceFiles{{u"daily/2024-05-01.md"_s,
                            "---\ncreated: 2024-05-01 08:15\n"
                            "tags: [walk, rain]\n---\n\nA walk.\n"},
                           {u"daily/2024-05-02.md"_s, "Plain note\r\nsecond line\r\n"},
                           {u"daily/2024-05-03.md"_s, "---\ndate: 2024-04-30\n---\nDated inside"}}
            << QString() << u"markdown"_s
            << QStringList{u"# (the folder's name)"_s,
                           u"2024-05-01|08:15:00|A walk.\n\nTags: walk, rain"_s,
                           u"2024-05-02|00:00:00|Plain note\nsecond line"_s,
                           u"2024-04-30|00:00:00|Dated inside"_s}
            << QStringList();
    }

    void reads()
    {
        QFETCH(SourceFiles, files);
        QFETCH(QString, source);
        QFETCH(QString, format);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, leftOut);
        QTemporaryDir dir;
        // Both branches write the files; only a single-file source appends its name to the folder
        // path.
        const QString path =
            source.isEmpty() ? writeFiles(dir, files) : writeFiles(dir, files) + u'/' + source;
        // Detection must name the expected format before reading uses it.
        QCOMPARE(formatName(detectFormat(path)), format);
        const ImportSource read = readSource(path, *formatNamed(format));
        // The temporary folder's name differs on each run, so the expected Markdown journal name
        // is filled in here.
        if (format == u"markdown")
            entries.first() = u"# "_s + QFileInfo(dir.path()).fileName();
        QCOMPARE(entryLines(read), entries);
        QCOMPARE(read.leftOut, leftOut);
        QCOMPARE(read.unreadable, QStringList());
    }

    // A data folder written by RedNotebook's own storage code.
    void readsRedNotebooksOwnFolder()
    {
        QTemporaryDir dir;
        // Uses the installed package's own save routine, so the reader is checked against files
        // that program writes as well as hand-written ones.
        const QString script = uR"(
import sys
sys.path.insert(0, "/usr/share/rednotebook")
from rednotebook import storage
from rednotebook.data import Month
may = Month(2024, 5, {1: {"text": "Erster Mai \u2013 Z\u00fcrich\n**bold**"},
                      2: {"text": ""},
                      24: {"text": "Ideas day", "Ideas": {"Invent a machine": None}}})
june = Month(2024, 6, {30: {"text": "= Title =\n- one\n- two"}})
storage.save_months_to_disk({(2024, 5): may, (2024, 6): june}, sys.argv[1], saveas=True)
)"_s;
        QProcess python;
        python.start(u"/usr/bin/python3"_s, {u"-c"_s, script, dir.path()});
        // Sixty seconds are allowed for the interpreter to start and write.
        QVERIFY(python.waitForFinished(60000));
        // Only a missing module skips; any other failure falls through to the exit-code check and
        // fails.
        if (python.exitCode() != 0
            && python.readAllStandardError().contains("No module named 'rednotebook'"))
            QSKIP("RedNotebook (Debian's rednotebook package) is not installed");
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{u"2024-05.txt"_s, u"2024-06.txt"_s}));
        QCOMPARE(detectFormat(dir.path()), ImportFormat::RedNotebook);
        // The empty day 2 is dropped again, and a category whose value is None is written as
        // "Ideas: Invent a machine".
        QCOMPARE(entryLines(readSource(dir.path(), ImportFormat::RedNotebook)),
                 (QStringList{u"# "_s, u"2024-05-01|00:00:00|Erster Mai – Zürich\n**bold**"_s,
                              u"2024-05-24|00:00:00|Ideas day\n\nIdeas: Invent a machine"_s,
                              u"2024-06-30|00:00:00|= Title =\n- one\n- two"_s}));
    }

    // Day One's .zip: each journal's .json at the top, its photos beside.
    void readsDayOnesZip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Export.zip"_s);
        // Builds a one-entry export. Four backslashes in the C++ literal become two in the JSON,
        // one after JSON decoding, and none once the reader drops the Markdown escape; 23:30 UTC
        // in Berlin at +1 is 00:30 of the next day.
        const auto entry = [](const char* text) -> QByteArray {
            return QByteArray("{\"entries\": [{\"creationDate\": \"2024-01-15T23:30:00Z\", "
                              "\"timeZone\": \"Europe/Berlin\", \"text\": \"")
                + text + "\"}]}";
        };
        writeZip(path,
                 {{u"Travel Log.json"_s, entry("Nach Mitternacht\\\\.")},
                  {u"photos/ab12.jpeg"_s, "not a picture"},
                  {u"Work.json"_s, entry("Late")}});
        // Only the top-level .json members become journals, named without the extension; the photo
        // member yields no journal.
        QCOMPARE(detectFormat(path), ImportFormat::DayOne);
        QCOMPARE(entryLines(readSource(path, ImportFormat::DayOne)),
                 (QStringList{u"# Travel Log"_s, u"2024-01-16|00:30:00|Nach Mitternacht."_s,
                              u"# Work"_s, u"2024-01-16|00:30:00|Late"_s}));
    }

    void encryptedJrnl_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("v2") << 2;
        QTest::newRow("v3") << 3;
    }

    void encryptedJrnl()
    {
        QFETCH(int, version);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.txt"_s);
        writeBytes(path, jrnlEncrypted(kJrnlText, u"pässword"_s, version));
        QCOMPARE(detectFormat(path), ImportFormat::Jrnl);
        int asked = 0;
        // The callback counts the asks for a password; one read must ask exactly once.
        const ImportSource read = readSource(path, ImportFormat::Jrnl, [&] {
            ++asked;
            return std::optional<QString>(u"pässword"_s);
        });
        QCOMPARE(asked, 1);
        QCOMPARE(entryLines(read), kJrnlEntries);

        // A wrong password must throw WrongImportPassword, naming the file, rather than return an
        // empty or garbled source.
        try {
            readSource(path, ImportFormat::Jrnl, [] { return std::optional<QString>(u"wrong"_s); });
            QFAIL("a wrong password opened the journal");
        } catch (const WrongImportPassword& wrong) {
            QCOMPARE(wrong.description(),
                     u"That is not the password of journal.txt; nothing was imported."_s);
        }
    }

    // Each row pairs a broken file with its exact message: the file name, then a line, journal or
    // entry position, then what was expected. In the zip row "%1" stands for the full path, which
    // refusesMalformed fills in.
    void refusesMalformed_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("jrnl, text before the first entry")
            << u"journal.txt"_s << u"jrnl"_s << QByteArray("\nHello\n[2024-05-01 09:30] x\n")
            << u"journal.txt line 2: expected an entry starting with its date in brackets, as "
               u"\"[2024-05-01 09:30:00 AM] Title\""_s;
        QTest::newRow("jrnl, not UTF-8")
            << u"journal.txt"_s << u"jrnl"_s << QByteArray("[2024-05-01 09:30] ok\nb\xff\n")
            << u"journal.txt line 2: expected UTF-8 text"_s;
        QTest::newRow("jrnl, encrypted but damaged")
            << u"journal.txt"_s << u"jrnl"_s << QByteArray("gAAAAA!!not base64")
            << u"journal.txt: expected an encrypted jrnl journal (\"JRNLv3\" or a Fernet token)"_s;
        QTest::newRow("jrnl JSON, broken")
            << u"export.json"_s << u"jrnl-json"_s << QByteArray("{\"entries\": [\n{]}")
            << u"export.json line 2: expected JSON (unterminated object)"_s;
        // A top-level array is refused; an object with "entries" is required.
        QTest::newRow("jrnl JSON, no entries")
            << u"export.json"_s << u"jrnl-json"_s << QByteArray("[]")
            << u"export.json line 1: expected an object with \"entries\" (jrnl's JSON)"_s;
        QTest::newRow("Day One, no entries")
            << u"Journal.json"_s << u"dayone"_s << QByteArray("{\"metadata\": {}}")
            << u"Journal.json line 1: expected an object with \"entries\" (Day One's JSON)"_s;
        QTest::newRow("Day One, a broken zip")
            << u"export.zip"_s << u"dayone"_s << QByteArray("PK\x03\x04 no more")
            << u"%1: expected a zip file (Day One's export)"_s;
        QTest::newRow("RedNotebook, broken YAML")
            << u"2024-05.txt"_s << u"rednotebook"_s << QByteArray("1: {text: a}\n2: {text: [b}\n")
            << u"2024-05.txt line 2: expected YAML (illegal flow end)"_s;
        QTest::newRow("RedNotebook, a key that is no day")
            << u"2024-05.txt"_s << u"rednotebook"_s
            << QByteArray("1: {text: a}\nfirst: {text: b}\n")
            << u"2024-05.txt line 2: expected a day number, not \"first\""_s;
        QTest::newRow("RedNotebook, a day that is no map")
            << u"2024-05.txt"_s << u"rednotebook"_s << QByteArray("1: {text: a}\n2: just text\n")
            << u"2024-05.txt line 2: expected the text and categories of day 2"_s;
        QTest::newRow("Markdown, open front matter")
            << u"2024-05-01.md"_s << u"markdown"_s << QByteArray("---\ndate: 2024-05-01\nText\n")
            << u"2024-05-01.md line 1: expected front matter closed by a line \"---\""_s;
        QTest::newRow("Quillvane JSON, another format")
            << u"journals.json"_s << u"quillvane-json"_s << QByteArray("{\"format\": \"other\"}")
            << u"journals.json line 1: expected an object with \"format\": \"Quillvane journals\" "
               u"and \"journals\""_s;
        QTest::newRow("Quillvane JSON, a journal without a name")
            << u"journals.json"_s << u"quillvane-json"_s
            << QByteArray(
                   R"({"format": "Quillvane journals", "version": 1, "journals": [{"entries": []}]})")
            << u"journals.json journal 1: expected \"name\" and \"entries\""_s;
        QTest::newRow("Quillvane JSON, broken on its third line")
            << u"journals.json"_s << u"quillvane-json"_s
            << QByteArray("{\"format\": \"Quillvane journals\", \"version\": 1,\n\"journals\": "
                          "[{\"name\": \"D\",\n\"entries\": [}]}")
            << u"journals.json line 3: expected JSON (illegal value)"_s;
        QTest::newRow("Quillvane JSON, a string left open")
            << u"journals.json"_s << u"quillvane-json"_s
            << QByteArray("{\"format\": \"Quillvane journals\", \"journals\": [{\"name\": \"D\n")
            << u"journals.json line 2: expected JSON (unterminated string)"_s;
        QTest::newRow("Quillvane JSON, more after the document")
            << u"journals.json"_s << u"quillvane-json"_s << kQuillvaneHead + "[]}\n}"
            << u"journals.json line 2: expected JSON (garbage at the end of the document)"_s;
        // Only version 1 is accepted.
        QTest::newRow("Quillvane JSON, a newer version")
            << u"journals.json"_s << u"quillvane-json"_s
            << QByteArray("{\"format\": \"Quillvane journals\", \"version\": 2, \"journals\": "
                          "[{\"name\": \"D\", \"entries\": []}]}")
            << u"journals.json line 1: expected \"version\": 1 (a newer Quillvane wrote it)"_s;
        QTest::newRow("Quillvane JSON, a text that is not UTF-8")
            << u"journals.json"_s << u"quillvane-json"_s
            << kQuillvaneHead + "[{\"name\": \"D\xff\", \"entries\": []}]}"
            << u"journals.json line 1: expected JSON (invalid UTF8 string)"_s;
    }

    void refusesMalformed()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        writeBytes(path, bytes);
        try {
            // The password callback serves the encrypted row, so reading does not stop to ask.
            readSource(path, *formatNamed(format), [] { return std::optional<QString>(u"pw"_s); });
            QFAIL("a malformed source was read");
        } catch (const ImportError& error) {
            // QString(message) copies the row's text before replace, which changes it in place.
            QCOMPARE(error.description(), QString(message).replace(u"%1"_s, path));
        }
    }

    // Entries that cannot be read are named; the others are read.
    void namesUnreadableEntries_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("unreadable");
        QTest::newRow("jrnl")
            << u"journal.txt"_s
            << QByteArray("[2024-05-01 09:30] Good\n\n[2024-13-45 10:00] Bad\nbody\n\n"
                          "[2024-05-02 10:00] Good too\n")
            << QStringList{u"# "_s, u"2024-05-01|09:30:00|Good"_s,
                           u"2024-05-02|10:00:00|Good too"_s}
            << QStringList{u"journal.txt line 3: \"2024-13-45 10:00\" is no date and time"_s};
        // A February month file with 28 days names day 30 as missing while day 28 is read.
        QTest::newRow("RedNotebook")
            << u"2023-02.txt"_s << QByteArray("28: {text: a}\n30: {text: b}\n")
            << QStringList{u"# "_s, u"2023-02-28|00:00:00|a"_s}
            << QStringList{u"2023-02.txt day 30: there is no such day"_s};
        // Entry 1 has "9:30" instead of HH:MM:SS; entry 2's lone surrogate cannot be stored, and
        // its expected message is built with JournalStore::unstorableText so the test follows that
        // wording. Journals and entries are counted from 1.
        QTest::newRow("Quillvane JSON")
            << u"journals.json"_s
            << QByteArray(R"({"format": "Quillvane journals", "version": 1, "journals": [
                {"name": "D", "entries": [{"id": 1, "date": "2024-05-01", "time": "9:30", "text": "x"},
                 {"id": 2, "date": "2024-05-01", "time": "09:30:00", "text": "\ud800"},
                 {"id": 3, "date": "2024-05-01", "time": "09:30:00", "text": "kept"}]}]})")
            << QStringList{u"# D"_s, u"2024-05-01|09:30:00|kept"_s}
            << QStringList{u"journals.json journal 1 entry 1: expected \"date\" as YYYY-MM-DD, "
                           u"\"time\" as HH:MM:SS and \"text\""_s,
                           u"journals.json journal 1 entry 2: "_s
                               + JournalStore::unstorableText(u"\xd800"_s, u"the text"_s)};
    }

    void namesUnreadableEntries()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, unreadable);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        writeBytes(path, bytes);
        // Uses detection instead of a named format, so these files must also be recognised.
        const ImportSource read = readSource(path, detectFormat(path));
        QCOMPARE(entryLines(read), entries);
        QCOMPARE(read.unreadable, unreadable);
    }
};

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(TestImportReaders)
#include "test_importreaders.moc"
