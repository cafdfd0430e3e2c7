#include "core/import/importsource.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::pair<ImportFormat, const char16_t*>, 6> kNames = {{
    {ImportFormat::Jrnl, u"jrnl"},
    {ImportFormat::JrnlJson, u"jrnl-json"},
    {ImportFormat::RedNotebook, u"rednotebook"},
    {ImportFormat::DayOne, u"dayone"},
    {ImportFormat::Markdown, u"markdown"},
    {ImportFormat::QuillvaneJson, u"quillvane-json"},
}};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImportError(path + u": " + file.errorString());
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
    if (head.contains("\"Quillvane journals\""))
        return ImportFormat::QuillvaneJson;
    if (head.contains("\"creationDate\""))
        return ImportFormat::DayOne;
    return ImportFormat::JrnlJson;
}

ImportSource readFileSource(const QString& path, ImportFormat format,
                            const PasswordAsk& askPassword)
{
    const QString name = QFileInfo(path).fileName();
    switch (format) {
    case ImportFormat::Jrnl: {
        QByteArray bytes = readFile(path);
        if (isEncryptedJrnl(bytes)) {
            const std::optional<QString> password = askPassword ? askPassword() : std::nullopt;
            if (!password)
                throw ImportError(name
                                  + u" is encrypted; nothing was imported without its password.");
            bytes = decryptJrnl(bytes, *password, name);
        }
        return readJrnlText(bytes, name);
    }
    case ImportFormat::JrnlJson:
        return readJrnlJson(readFile(path), name);
    case ImportFormat::RedNotebook:
        return readRedNotebookMonth(readFile(path), name);
    case ImportFormat::DayOne:
        return readFile(path).startsWith("PK\x03\x04") ? readDayOneZip(path)
                                                       : readDayOneJson(readFile(path), name);
    case ImportFormat::Markdown:
        return readMarkdownNote(readFile(path), name);
    case ImportFormat::QuillvaneJson:
        return readQuillvaneJson(readFile(path), name);
    }
    throw ImportError(path + u": no such format");
}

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
    if (!file.open(QIODevice::ReadOnly))
        throw ImportError(path + u": " + file.errorString());
    const QByteArray head = file.read(4096);
    const QByteArray start = head.trimmed();
    if (head.startsWith("PK\x03\x04"))
        return ImportFormat::DayOne;
    if (isEncryptedJrnl(head) || start.startsWith('['))
        return ImportFormat::Jrnl;
    if (start.startsWith('{'))
        return jsonFormat(head);
    if (info.suffix() == u"md")
        return ImportFormat::Markdown;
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
    if (!QFileInfo(path).isDir())
        return readFileSource(path, format, askPassword);
    // Files found in the folder are named relative to it.
    const QString folder = QFileInfo(path).absoluteFilePath();
    switch (format) {
    case ImportFormat::Jrnl:
        return readJrnlFolder(folder);
    case ImportFormat::RedNotebook:
        return readRedNotebookFolder(folder);
    case ImportFormat::Markdown:
        return readMarkdownFolder(folder);
    default:
        throw ImportError(path + u": a folder, but " + formatName(format) + u" sources are files");
    }
}
