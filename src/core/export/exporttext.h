#pragma once

#include "core/entries/entrytext.h"
#include "core/store/journalstore.h"
#include "core/store/textforms.h"

#include <QString>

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
// after the last "." of the whole path, in any letter case.
enum class ExportFormat { Text, Word, None };
ExportFormat exportFormatOf(const QString& fileName);
