#pragma once

#include "core/store/journalstore.h"
#include "core/store/textforms.h"

#include "core/entries/entrylistmodel.h"

#include <QHash>
#include <QString>

// Turns stored rows into what the user sees. Many entries share a date, so the
// date texts are made once each and shared.
class EntryTextMaker {
public:
    explicit EntryTextMaker(const TextForms& forms = TextForms::system())
        : m_forms(forms)
    {
    }

    QString dateText(const QString& isoDate) { return date(isoDate).text; }
    QString timeText(const QString& isoTime) const { return m_forms.storedTimeText(isoTime); }

private:
    struct Date {
        QString iso; // one copy shared by every line of the date
        QString text;
    };
    const Date& date(const QString& isoDate);

    const TextForms& m_forms;
    QHash<QString, Date> m_dates;
    Date m_last; // rows come by date: most look-ups are of the last date
};

// The search rule: a non-empty entry whose text, date text or time text holds
// the phrase exactly (case-sensitive). The entry text is searched in UTF-8, as
// stored; for valid text that finds exactly what a search of the characters
// finds. A phrase with tags ("#rain walk") finds the entries that carry every
// one of its tags and hold the rest of the phrase, if any, by the same rule.
class EntrySearch {
public:
    explicit EntrySearch(EntryTextMaker& texts)
        : m_texts(texts)
    {
    }
    bool matches(const QString& phrase, const EntryRecord& record);

private:
    struct Phrase {
        QString text;
        QByteArray utf8;
        bool isValid = false;
    };
    void remember(const QString& phrase);
    bool holds(const Phrase& phrase, const EntryRecord& record);
    bool carriesTags(const EntryRecord& record) const;

    EntryTextMaker& m_texts;
    QString m_phrase;
    Phrase m_words; // the phrase without its tags
    QStringList m_tags;
};

// One entry's block in the entry pane: time, CR LF, text, CR LF, CR LF.
void appendPaneBlock(QString& pane, const QString& timeText, const QString& entry);
// The same block as Markdown: the heading in bold, the text as written.
void appendMarkdownBlock(QString& markdown, const QString& heading, const QString& entry);
