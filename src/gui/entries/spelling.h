#pragma once

#include "core/spelling/spellchecker.h"

#include <QObject>
#include <QSyntaxHighlighter>

#include <memory>

class QMenu;
class QPlainTextEdit;

// The spelling the entry dialogs share: the checker of the chosen language
// (the locale's until the user picks another, kept per user in
// quillvane/writing.ini) and the personal word list beside it.
class Spelling : public QObject {
    Q_OBJECT

public:
    explicit Spelling(QObject* parent = nullptr);
    SpellChecker& checker() { return *m_checker; }
    QStringList languages() const { return SpellChecker::availableLanguages(); }
    void setLanguage(const QString& language);
    // The notice that no dictionary was found, given once a run; empty when
    // there is a dictionary or it was given already.
    QString takeMissingNotice();

signals:
    void changed();

private:
    void load(const QString& language);

    std::unique_ptr<SpellChecker> m_checker;
    bool m_noticeGiven = false;
};

// Underlines the misspelled words of a document with a wavy red line.
class SpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    SpellHighlighter(QTextDocument* document, Spelling& spelling);

protected:
    void highlightBlock(const QString& text) override;

private:
    Spelling& m_spelling;
};

// A text box's spelling: the underline, and a right-click menu that offers,
// for a misspelled word under the pointer, its suggestions and "Add to
// Dictionary", then the languages, then the usual editing commands.
class BoxSpelling : public QObject {
    Q_OBJECT

public:
    BoxSpelling(QPlainTextEdit& box, Spelling& spelling);
    // The menu a right-click at `position` (in the box's viewport) shows.
    QMenu* menuAt(const QPoint& position);

private:
    QPlainTextEdit& m_box;
    Spelling& m_spelling;
    SpellHighlighter* m_highlighter;
};
