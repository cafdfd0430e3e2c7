#pragma once

#include "core/common/rowloop.h"

#include <QListWidget>

#include <optional>

class JournalStore;

// The open journal's tags with how many entries carry each, most used first.
// They are counted from the entries' texts as read (a journal with a password
// only while its key is held) and kept in this list alone, never stored. The
// count runs while the list shows; a click on a tag asks for its entries.
class TagPanel : public QListWidget {
    Q_OBJECT

public:
    TagPanel(JournalStore& store, QWidget* parent = nullptr);

    // The journal whose tags are listed; nothing lists none.
    void showJournal(std::optional<qint64> journalId);
    // The lines as shown, "#tag (count)".
    QStringList lines() const;

signals:
    // The tag with its '#', as a search phrase.
    void tagChosen(const QString& tag);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void recount();

    JournalStore& m_store;
    std::optional<qint64> m_journalId;
    bool m_stale = false;
    // A count lets the window answer while it reads; a newer one takes over.
    ViewGeneration m_counts;
};
