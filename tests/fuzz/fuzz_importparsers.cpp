// The readers of other journal programs' files: any bytes are read or
// refused without a crash; every entry read has an ISO date and time and a
// text the store keeps; a refusal names the file; and what was read comes
// back the same through Quillvane's own JSON.
#include "fuzzinput.h"

#include "core/export/journalexports.h"
#include "core/import/importsource.h"

#include <QDate>
#include <QTime>

namespace {

using Reader = ImportSource (*)(const QByteArray&, const QString&);

// The reader is given fileName. A refusal must begin with that same name, as the catch in
// LLVMFuzzerTestOneInput checks.
struct Source {
    Reader read;
    const char16_t* fileName;
};

// The file is decrypted with a fixed password and then read as jrnl text. A refusal beginning
// "That is not the password" is also accepted for this reader.
ImportSource readEncryptedJrnl(const QByteArray& bytes, const QString& fileName)
{
    return readJrnlText(decryptJrnl(bytes, QStringLiteral("password"), fileName), fileName);
}

// The first byte picks the reader.
constexpr Source kSources[] = {
    {readJrnlText, u"journal.txt"},         {readJrnlJson, u"export.json"},
    {readRedNotebookMonth, u"2024-02.txt"}, {readDayOneJson, u"Journal.json"},
    {readMarkdownNote, u"2024-05-01.md"},   {readQuillvaneJson, u"journals.json"},
    {readEncryptedJrnl, u"secret.txt"},
};

// Every entry needs a date QDate reads as ISO and that is exactly 10 characters long, and a time
// in HH:mm:ss form. Its text must come back unchanged from a UTF-8 round trip; a lone surrogate,
// for example, would not.
void checkEntries(const ImportSource& source)
{
    for (const ImportedJournal& journal : source.journals)
        for (const ImportedEntry& entry : journal.entries) {
            fuzzCheck(QDate::fromString(entry.date, Qt::ISODate).isValid()
                          && entry.date.size() == 10,
                      u"no ISO date: " + unitsOf(entry.date));
            fuzzCheck(QTime::fromString(entry.time, QStringLiteral("HH:mm:ss")).isValid(),
                      u"no ISO time: " + unitsOf(entry.time));
            fuzzCheck(entry.text.toUtf8().size() == 0
                          || QString::fromUtf8(entry.text.toUtf8()) == entry.text,
                      u"a text the store would change: " + unitsOf(entry.text));
        }
}

// Quillvane JSON holds whatever was read, exactly.
void checkJsonRoundTrip(const ImportSource& source)
{
    std::vector<ExportedJournal> journals;
    for (const ImportedJournal& journal : source.journals) {
        // An empty journal name becomes "J". Names are not compared after the round trip; only
        // counts, dates, times and texts are.
        ExportedJournal exported{journal.name.isEmpty() ? QStringLiteral("J") : journal.name, {}};
        // Entry ids are numbered from 1 within each journal.
        qint64 id = 0;
        for (const ImportedEntry& entry : journal.entries)
            exported.entries.push_back({++id, entry.date, entry.time, entry.text.toUtf8()});
        journals.push_back(std::move(exported));
    }
    const ImportSource again = readQuillvaneJson(quillvaneJson(journals), QStringLiteral("x.json"));
    fuzzCheck(again.unreadable.isEmpty() && again.journals.size() == source.journals.size(),
              QStringLiteral("the JSON export did not read back whole"));
    // Journals and entries are matched by position, so the export and the reader must both keep
    // their order.
    for (std::size_t j = 0; j < again.journals.size(); ++j) {
        const auto& before = source.journals[j].entries;
        const auto& after = again.journals[j].entries;
        fuzzCheck(before.size() == after.size(), QStringLiteral("entries lost through JSON"));
        for (std::size_t i = 0; i < before.size(); ++i)
            fuzzCheck(before[i].date == after[i].date && before[i].time == after[i].time
                          && before[i].text == after[i].text,
                      u"an entry changed through JSON: " + unitsOf(before[i].text) + u" became "
                          + unitsOf(after[i].text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    // The first byte, modulo the seven readers, picks one. For example, byte 9 gives 9 % 7 = 2,
    // the third reader.
    const Source& source = kSources[input.byte() % std::size(kSources)];
    const QString fileName = QString::fromUtf16(source.fileName);
    try {
        // The bytes after the first one form the file's contents.
        const ImportSource read = source.read(input.restAsBytes(), fileName);
        checkEntries(read);
        checkJsonRoundTrip(read);
    } catch (const ImportError& refused) {
        fuzzCheck(
            refused.description().startsWith(fileName)
                || refused.description().startsWith(QStringLiteral("That is not the password")),
            u"a refusal that names no file: " + refused.description());
    }
    // The function always returns 0. Failures are reported only through fuzzCheck.
    return 0;
}
