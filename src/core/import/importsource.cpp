/*
 * Tells which of six formats a file or folder holds, from its leading bytes or the names of its
 * files, and reads it into a SourceSink. Readers that parse a whole source into an ImportSource
 * are bridged to a sink by handOn, while jrnl files and Quillvane JSON are read straight from the
 * file into the sink. SourceReader reads a source twice: first into SummarySink, which keeps only
 * counts, dates and notes, and later into the caller's sink, reusing the password asked on the
 * first pass. SourceCollector keeps everything, and readSource's whole form returns what it
 * collected.
 */
#include "core/import/importsource.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

// One table serves formatName, formatNamed and formatNames, so a format added here is named,
// parsed and listed alike.
constexpr std::array<std::pair<ImportFormat, const char16_t*>, 6> kNames = {{
    {ImportFormat::Jrnl, u"jrnl"},
    {ImportFormat::JrnlJson, u"jrnl-json"},
    {ImportFormat::RedNotebook, u"rednotebook"},
    {ImportFormat::DayOne, u"dayone"},
    {ImportFormat::Markdown, u"markdown"},
    {ImportFormat::QuillvaneJson, u"quillvane-json"},
}};

void openToRead(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw ImportError(file.fileName() + u": " + file.errorString());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    openToRead(file);
    return file.readAll();
}

bool folderHolds(const QString& folder, const QString& pattern, bool deep)
{
    const QRegularExpression name(pattern);
    for (QDirIterator it(folder, QDir::Files,
                         deep ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
         it.hasNext();)
        if (name.match(QDir(folder).relativeFilePath(it.next())).hasMatch())
            return true;
    return false;
}

ImportFormat folderFormat(const QString& folder)
{
    // The checks run in this order and the first match wins: RedNotebook's month files only at the
    // top, then jrnl's year/month/day tree, then dated notes at any depth.
    if (folderHolds(folder, QStringLiteral(R"(^\d{4}-\d\d\.txt$)"), false))
        return ImportFormat::RedNotebook;
    if (folderHolds(folder, QStringLiteral(R"(^\d{4}/\d\d/\d\d\.txt$)"), true))
        return ImportFormat::Jrnl;
    if (folderHolds(folder, QStringLiteral(R"((^|/)\d{4}-\d\d-\d\d\.md$)"), true))
        return ImportFormat::Markdown;
    throw ImportError(folder
                      + u": a folder of no known journal (RedNotebook's YYYY-MM.txt, jrnl's "
                        u"YYYY/MM/DD.txt, or notes named YYYY-MM-DD.md)");
}

ImportFormat jsonFormat(const QByteArray& head)
{
    // Only the bytes detectFormat read are searched, so the marker must appear near the start of
    // the file.
    if (head.contains("\"Quillvane journals\""))
        return ImportFormat::QuillvaneJson;
    if (head.contains("\"creationDate\""))
        return ImportFormat::DayOne;
    // Any other JSON object is taken as jrnl's JSON.
    return ImportFormat::JrnlJson;
}

void readJrnlFile(const QString& path, const PasswordAsk& askPassword, SourceSink& sink)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    openToRead(file);
    // The journal is begun with an empty name, the one the user names, before any entry is read,
    // as readJrnlEntries puts its entries into the journal begun last.
    sink.beginJournal(QString());
    // peek leaves the 16 bytes unread, so a file in the clear is read from its start.
    if (!isEncryptedJrnl(file.peek(16))) {
        readJrnlEntries(file, name, sink);
        return;
    }
    // Without a callback, or when the user gives up, there is no password and nothing is read.
    const std::optional<QString> password = askPassword ? askPassword() : std::nullopt;
    if (!password)
        throw ImportError(name + u" is encrypted; nothing was imported without its password.");
    QByteArray plain = decryptJrnl(file.readAll(), *password, name);
    QBuffer decrypted(&plain);
    // The decrypted bytes are read through a buffer so that one entry reader serves both forms.
    decrypted.open(QIODevice::ReadOnly);
    readJrnlEntries(decrypted, name, sink);
}

ImportSource readWholeFile(const QString& path, ImportFormat format)
{
    const QString name = QFileInfo(path).fileName();
    switch (format) {
    case ImportFormat::JrnlJson:
        return readJrnlJson(readFile(path), name);
    case ImportFormat::RedNotebook:
        return readRedNotebookMonth(readFile(path), name);
    case ImportFormat::DayOne:
        // Content that begins as a zip archive is read from the path by the zip reader; any other
        // Day One file is parsed as JSON.
        return readFile(path).startsWith("PK\x03\x04") ? readDayOneZip(path)
                                                       : readDayOneJson(readFile(path), name);
    case ImportFormat::Markdown:
        return readMarkdownNote(readFile(path), name);
    case ImportFormat::Jrnl:
    // These two read from the file as they go and are handled by readFileSource; reaching them
    // here falls through to the error.
    case ImportFormat::QuillvaneJson:
        break;
    }
    throw ImportError(path + u": no such format");
}

void readFileSource(const QString& path, ImportFormat format, const PasswordAsk& askPassword,
                    SourceSink& sink)
{
    if (format == ImportFormat::Jrnl) {
        readJrnlFile(path, askPassword, sink);
    } else if (format == ImportFormat::QuillvaneJson) {
        QFile file(path);
        openToRead(file);
        readQuillvaneJson(file, QFileInfo(path).fileName(), sink);
    } else {
        // The other formats are parsed whole, then handed on entry by entry.
        handOn(readWholeFile(path, format), sink);
    }
}

// Counts what it is handed and keeps the notes, not the entries.
class SummarySink : public SourceSink {
public:
    void beginJournal(const QString& name) override { summary.journals << name; }
    void entry(ImportedEntry&& entry) override
    {
        ++summary.entryCount;
        // An empty firstDate marks that no entry came yet; ISO dates compare as strings in date
        // order, so the smaller one is the earlier.
        if (summary.firstDate.isEmpty() || entry.date < summary.firstDate)
            summary.firstDate = entry.date;
        // An empty string is less than any date, so the first entry sets lastDate without a check.
        summary.lastDate = std::max(summary.lastDate, entry.date);
    }
    void unreadable(const QString& entry) override { summary.unreadable << entry; }
    void leftOut(const QString& what) override { summary.leftOut << what; }
    SourceSummary summary;
};

} // namespace

qsizetype ImportSource::entryCount() const
{
    qsizetype count = 0;
    for (const ImportedJournal& journal : journals)
        count += static_cast<qsizetype>(journal.entries.size());
    return count;
}

QString ImportSource::firstDate() const
{
    QString first;
    for (const ImportedJournal& journal : journals)
        for (const ImportedEntry& entry : journal.entries)
            if (first.isEmpty() || entry.date < first)
                first = entry.date;
    return first;
}

QString ImportSource::lastDate() const
{
    QString last;
    for (const ImportedJournal& journal : journals)
        for (const ImportedEntry& entry : journal.entries)
            last = std::max(last, entry.date);
    return last;
}

QString formatName(ImportFormat format)
{
    for (const auto& [known, name] : kNames)
        if (known == format)
            return QString::fromUtf16(name);
    // A format missing from kNames gets an empty name.
    return {};
}

std::optional<ImportFormat> formatNamed(const QString& name)
{
    for (const auto& [format, known] : kNames)
        if (name == QStringView(known))
            return format;
    return std::nullopt;
}

QStringList formatNames()
{
    QStringList names;
    for (const auto& [format, name] : kNames)
        names << QString::fromUtf16(name);
    return names;
}

ImportFormat detectFormat(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return folderFormat(info.absoluteFilePath());
    QFile file(path);
    openToRead(file);
    // Only the first 4096 bytes are looked at.
    const QByteArray head = file.read(4096);
    QByteArray start = head.trimmed();
    // The mark is dropped from the trimmed copy only; head keeps it for the zip and encryption
    // checks.
    if (start.startsWith("\xef\xbb\xbf")) // a byte-order mark
        start = start.sliced(3).trimmed();
    if (head.startsWith("PK\x03\x04"))
        return ImportFormat::DayOne;
    // A file whose text opens with "[" is taken as jrnl's plain text, as is any that
    // isEncryptedJrnl recognises.
    if (isEncryptedJrnl(head) || start.startsWith('['))
        return ImportFormat::Jrnl;
    if (start.startsWith('{'))
        return jsonFormat(head);
    // Only a suffix of exactly "md", in lower case, counts.
    if (info.suffix() == u"md")
        return ImportFormat::Markdown;
    // The name alone tells a RedNotebook month file, as "2021-03.txt".
    if (QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d\.txt$)"))
            .match(info.fileName())
            .hasMatch())
        return ImportFormat::RedNotebook;
    throw ImportError(path
                      + u": the format could not be told from the content; name it with --format ("
                      + formatNames().join(QStringLiteral(", ")) + u')');
}

ImportSource readSource(const QString& path, ImportFormat format, const PasswordAsk& askPassword)
{
    SourceCollector collector;
    // The collector keeps everything, so the whole source is held in memory at once.
    readSource(path, format, askPassword, collector);
    return std::move(collector.source);
}

void readSource(const QString& path, ImportFormat format, const PasswordAsk& askPassword,
                SourceSink& sink)
{
    if (!QFileInfo(path).isDir()) {
        readFileSource(path, format, askPassword, sink);
        return;
    }
    // Files found in the folder are named relative to it.
    const QString folder = QFileInfo(path).absoluteFilePath();
    switch (format) {
    case ImportFormat::Jrnl:
        readJrnlFolder(folder, sink);
        return;
    case ImportFormat::RedNotebook:
        handOn(readRedNotebookFolder(folder), sink);
        return;
    case ImportFormat::Markdown:
        handOn(readMarkdownFolder(folder), sink);
        return;
    // Only jrnl, RedNotebook and Markdown sources can be folders.
    default:
        throw ImportError(path + u": a folder, but " + formatName(format) + u" sources are files");
    }
}

void SourceCollector::beginJournal(const QString& name)
{
    source.journals.push_back({name, {}});
}

void SourceCollector::entry(ImportedEntry&& entry)
{
    // Requires a beginJournal first: entries go into the journal begun last.
    source.journals.back().entries.push_back(std::move(entry));
}

void SourceCollector::unreadable(const QString& entry)
{
    source.unreadable << entry;
}

void SourceCollector::leftOut(const QString& what)
{
    source.leftOut << what;
}

void handOn(const ImportSource& source, SourceSink& sink)
{
    for (const ImportedJournal& journal : source.journals) {
        sink.beginJournal(journal.name);
        for (const ImportedEntry& entry : journal.entries)
            sink.entry(ImportedEntry(entry));
    }
    // Unreadable and left-out notes follow all journals, not each journal's entries.
    for (const QString& entry : source.unreadable)
        sink.unreadable(entry);
    for (const QString& what : source.leftOut)
        sink.leftOut(what);
}

SourceReader::SourceReader(const QString& path, ImportFormat format, const PasswordAsk& askPassword)
    : m_path(path)
    , m_format(format)
{
    SummarySink summary;
    readSource(
        path, format,
        [&] {
            m_password = askPassword ? askPassword() : std::nullopt;
            return m_password;
        },
        summary);
    // Only the summary is kept; the entries read on this pass are dropped.
    m_summary = std::move(summary.summary);
}

void SourceReader::readAgain(SourceSink& sink) const
{
    readSource(
        m_path, m_format, [this] { return m_password; }, sink);
}
