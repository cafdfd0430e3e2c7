#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

// Tags: words an entry's text marks with '#' ("#garden", "#Été_2021"). A tag
// starts at a '#' that begins the text or follows white space or opening
// punctuation (so neither "C#" nor a link's "page#part" is one), and runs on
// over letters, digits, combining marks and '_'; it holds at least one letter.
// Tags compare without letter case: each is given case-folded.
namespace Tags {

// The tags of one text, each once, in the order they first occur.
QStringList inText(QStringView text);
// The same for a text in UTF-8; one without a '#' is not decoded.
QStringList inUtf8(QByteArrayView text);

// How many entries carry each tag.
class Counts {
public:
    void addText(QStringView text);
    // The same for a text in UTF-8; one without a '#' is not decoded.
    void addUtf8(QByteArrayView text);
    int count(const QString& tag) const { return m_counts.value(tag); }
    // The tags, most used first, then by name.
    QStringList byUse() const;
    bool isEmpty() const { return m_counts.isEmpty(); }

private:
    QHash<QString, int> m_counts;
};

// A search phrase's tags ("#rain walk" -> "rain") and its other words.
struct Query {
    QStringList tags;
    QString words; // the phrase without its tags, blanks at its ends removed
};
Query parseQuery(QStringView phrase);

} // namespace Tags
