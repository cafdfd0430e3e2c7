#pragma once

#include "core/common/failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QIODevice;

// What an import reads from another program's files, before anything is
// written: entries with their local date and time as ISO text and their text
// as the store keeps it.
struct ImportedEntry {
    QString date; // YYYY-MM-DD
    QString time; // HH:MM:SS
    QString text;
};

struct ImportedJournal {
    QString name; // empty: the journal the user names
    std::vector<ImportedEntry> entries;
};

struct ImportSource {
    std::vector<ImportedJournal> journals;
    // Entries that could not be read, each as "where: why"; the rest is
    // imported only when the user agrees.
    QStringList unreadable;
    // What the source holds that is not imported (Day One's photos).
    QStringList leftOut;

    qsizetype entryCount() const;
    // The first and last date of the entries; empty when there are none.
    QString firstDate() const;
    QString lastDate() const;
};

// Where a reader hands on what it reads, as it reads it: a source too large to
// hold is never held whole.
class SourceSink {
public:
    virtual ~SourceSink() = default;
    // A journal of the source begins; its entries follow. An empty name: the
    // journal the user names.
    virtual void beginJournal(const QString& name) = 0;
    virtual void entry(ImportedEntry&& entry) = 0;
    // An entry that could not be read, as "where: why".
    virtual void unreadable(const QString& entry) = 0;
    // Something the source holds that is not imported.
    virtual void leftOut(const QString& what) = 0;
};

// Keeps everything it is handed.
class SourceCollector : public SourceSink {
public:
    void beginJournal(const QString& name) override;
    void entry(ImportedEntry&& entry) override;
    void unreadable(const QString& entry) override;
    void leftOut(const QString& what) override;
    ImportSource source;
};

// Hands a source held whole on to a sink.
void handOn(const ImportSource& source, SourceSink& sink);

// What a source holds, without its entries: what an import shows before it
// writes anything.
struct SourceSummary {
    QStringList journals; // the source's journals in order; empty: the one the user names
    qsizetype entryCount = 0;
    QString firstDate; // of the entries; empty when there are none
    QString lastDate;
    QStringList unreadable;
    QStringList leftOut;
};

// A source that cannot be read at all: the description names the file, the
// line or entry, and what was expected there. Nothing is written.
class ImportError : public ProcedureFailure {
public:
    using ProcedureFailure::ProcedureFailure;
};

// The password of an encrypted source does not open it.
class WrongImportPassword : public ImportError {
public:
    using ImportError::ImportError;
};

// The programs whose files Quillvane reads.
enum class ImportFormat {
    Jrnl, // plain text, a folder of days, or encrypted
    JrnlJson,
    RedNotebook,
    DayOne,
    Markdown,
    QuillvaneJson,
};

// The name a user types for a format ("jrnl", "jrnl-json", "rednotebook",
// "dayone", "markdown", "quillvane-json") and back.
QString formatName(ImportFormat format);
std::optional<ImportFormat> formatNamed(const QString& name);
QStringList formatNames();

// The format a file or folder is in, found from its content (and, for a
// folder, the names of its files). Throws ImportError when it is none of them.
ImportFormat detectFormat(const QString& path);

// Asked for when a source is encrypted; nothing when the user gives up.
using PasswordAsk = std::function<std::optional<QString>()>;

// Reads a source whole. Throws ImportError (WrongImportPassword for an
// encrypted jrnl journal whose password is wrong, ImportError when none is
// given).
ImportSource readSource(const QString& path, ImportFormat format,
                        const PasswordAsk& askPassword = {});
// The same, each thing read handed on to `sink` as it is read.
void readSource(const QString& path, ImportFormat format, const PasswordAsk& askPassword,
                SourceSink& sink);

// A source read for an import: once for its summary, then again while its
// entries are written, so that its entries are never all in memory. The
// password of an encrypted source is asked once.
class SourceReader {
public:
    // Reads the summary; throws as readSource does.
    SourceReader(const QString& path, ImportFormat format, const PasswordAsk& askPassword = {});
    const QString& path() const { return m_path; }
    const SourceSummary& summary() const { return m_summary; }
    // Reads the source again, handing what it reads on to `sink`.
    void readAgain(SourceSink& sink) const;

private:
    QString m_path;
    ImportFormat m_format;
    std::optional<QString> m_password;
    SourceSummary m_summary;
};

// The readers one by one, over bytes already read; `fileName` names the file
// in messages. A folder's readers take its path.
ImportSource readJrnlText(const QByteArray& bytes, const QString& fileName);
ImportSource readJrnlFolder(const QString& folder);
ImportSource readJrnlJson(const QByteArray& bytes, const QString& fileName);
ImportSource readRedNotebookMonth(const QByteArray& bytes, const QString& fileName);
ImportSource readRedNotebookFolder(const QString& folder);
ImportSource readDayOneJson(const QByteArray& bytes, const QString& fileName);
ImportSource readDayOneZip(const QString& zipPath);
ImportSource readMarkdownNote(const QByteArray& bytes, const QString& fileName);
ImportSource readMarkdownFolder(const QString& folder);
ImportSource readQuillvaneJson(const QByteArray& bytes, const QString& fileName);

// The readers that read as they go, for the sources that grow large: a jrnl
// file (its entries going into the journal begun last) or folder, and
// Quillvane JSON.
void readJrnlEntries(QIODevice& device, const QString& fileName, SourceSink& sink);
void readJrnlFolder(const QString& folder, SourceSink& sink);
void readQuillvaneJson(QIODevice& device, const QString& fileName, SourceSink& sink);

// A jrnl journal file, encrypted (v2: a Fernet token; v3: "JRNLv3", a header
// with the salt, then a Fernet token), in the clear. Throws
// WrongImportPassword when the password does not open it, ImportError when
// the file is not of either form.
bool isEncryptedJrnl(const QByteArray& bytes);
QByteArray decryptJrnl(const QByteArray& bytes, const QString& password, const QString& fileName);
