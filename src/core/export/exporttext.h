#pragma once

#include "core/entries/entrytext.h"
#include "core/store/journalstore.h"
#include "core/store/textforms.h"

#include <QString>
#include <QStringList>

// The text of a journal export, built row by row: the journal's name and an
// empty line, then for every entry its date, its time, its text and an empty
// line. Every line ends in CR LF; dates and times read as in the entry list.
// It is built in UTF-8, the text file's own encoding, so the entry texts go in
// as stored.
class ExportText {
public:
    explicit ExportText(const TextForms& forms = TextForms::system())
        : m_texts(forms)
    {
    }

    void appendName(const QString& journalName);
    void appendEntry(const EntryRecord& row);
    const QByteArray& utf8() const { return m_utf8; }

private:
    EntryTextMaker m_texts;
    QByteArray m_utf8;
};

// The kind of document a chosen file name asks for: its extension is the part
// after the last "." of the whole path, in any letter case (.txt, .doc, .md,
// .html or .htm, .pdf, .odt, .json). A name ending in "/" names a folder: the
// Markdown folder.
enum class ExportFormat {
    Text,
    Word,
    Markdown,
    MarkdownFolder,
    Html,
    Pdf,
    OpenDocument,
    Json,
    None
};
ExportFormat exportFormatOf(const QString& fileName);
// The names quillvane-db takes: txt, doc, markdown, markdown-folder, html, pdf,
// odt, json; None for another.
ExportFormat exportFormatNamed(const QString& name);
QStringList exportFormatNames();
