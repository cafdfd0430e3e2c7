#pragma once

#include "core/common/failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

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

// A jrnl journal file, encrypted (v2: a Fernet token; v3: "JRNLv3", a header
// with the salt, then a Fernet token), in the clear. Throws
// WrongImportPassword when the password does not open it, ImportError when
// the file is not of either form.
bool isEncryptedJrnl(const QByteArray& bytes);
QByteArray decryptJrnl(const QByteArray& bytes, const QString& password, const QString& fileName);
