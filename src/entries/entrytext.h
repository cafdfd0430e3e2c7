#pragma once

#include "store/journalstore.h"
#include "store/textforms.h"

#include "entries/entrylistmodel.h"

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

    QString dateText(const QString& isoDate);
    QString timeText(const QString& isoTime) const { return m_forms.storedTimeText(isoTime); }
    EntryLine line(const QString& journalId, const EntryRow& row);

private:
    const TextForms& m_forms;
    QHash<QString, QString> m_dates;
};

// One entry's block in the entry pane: time, CR LF, text, CR LF, CR LF.
void appendPaneBlock(QString& pane, const QString& timeText, const QString& entry);

// The search rule: a non-empty entry whose text, date text or time text holds
// the phrase exactly (case-sensitive).
bool entryMatches(const QString& phrase, const QString& entry, const QString& dateText,
                  const QString& timeText);
