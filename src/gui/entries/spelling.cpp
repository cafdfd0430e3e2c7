/*
 * Ties spell checking to the entry boxes. Spelling owns one checker for the chosen language, read
 * from and saved to the writing settings, and emits changed when it replaces that checker.
 * SpellHighlighter asks the shared checker for the misspelled spans of each text block and
 * underlines them. BoxSpelling attaches a highlighter to a plain-text box and builds its
 * right-click menu, which uses the same checker for suggestions, added words and languages.
 * setLanguage replaces the checker and then emits changed, which BoxSpelling connects to its
 * highlighter's rehighlight.
 */
#include "gui/entries/spelling.h"

#include "core/common/writingsettings.h"

#include <QActionGroup>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTextBlock>

namespace {
const QString kLanguage = QStringLiteral("spelling/language");

QString personalWordsPath()
{
    // The same personal word file is passed for every language, in the per-user generic config
    // folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/quillvane/words.txt");
}
} // namespace

Spelling::Spelling(QObject* parent)
    : QObject(parent)
{
    QSettings settings = writingSettings();
    // The system locale's name, such as "en_US", is used until setLanguage stores a choice.
    load(settings.value(kLanguage, QLocale::system().name()).toString());
}

void Spelling::load(const QString& language)
{
    // The old checker is destroyed here. A SpellChecker reference taken earlier from checker()
    // must not be used afterwards; fetch checker() again.
    m_checker = std::make_unique<SpellChecker>(language, personalWordsPath());
}

void Spelling::setLanguage(const QString& language)
{
    QSettings settings = writingSettings();
    // The choice is stored before loading, so the next run starts with it even when no dictionary
    // exists for it.
    settings.setValue(kLanguage, language);
    load(language);
    // Emitted after the new checker is in place, so listeners that rehighlight already use it.
    emit changed();
}

QString Spelling::takeMissingNotice()
{
    // The notice is given at most once per Spelling object, and never while a dictionary is
    // loaded.
    if (m_checker->isReady() || m_noticeGiven)
        return {};
    m_noticeGiven = true;
    return QStringLiteral("No spelling dictionary for %1: spelling is not checked.")
        .arg(m_checker->language());
}

SpellHighlighter::SpellHighlighter(QTextDocument* document, Spelling& spelling)
    : QSyntaxHighlighter(document)
    , m_spelling(spelling)
{
}

void SpellHighlighter::highlightBlock(const QString& text)
{
    // Qt calls this for each text block it reformats. Each span the checker reports gets a red
    // spell-check underline.
    QTextCharFormat underline;
    underline.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    underline.setUnderlineColor(Qt::red);
    for (const SpellChecker::Span& span : m_spelling.checker().misspelled(text))
        setFormat(span.start, span.length, underline);
}

BoxSpelling::BoxSpelling(QPlainTextEdit& box, Spelling& spelling)
    : QObject(&box)
    , m_box(box)
    , m_spelling(spelling)
    , m_highlighter(new SpellHighlighter(box.document(), spelling))
{
    // The standard menu is replaced by one built fresh on each right-click, shown modally, then
    // deleted later once exec returns.
    box.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&box, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QMenu* menu = menuAt(position);
        menu->exec(m_box.viewport()->mapToGlobal(position));
        menu->deleteLater();
    });
    connect(&spelling, &Spelling::changed, m_highlighter, &QSyntaxHighlighter::rehighlight);
}

QMenu* BoxSpelling::menuAt(const QPoint& position)
{
    QMenu* menu = m_box.createStandardContextMenu(position);
    menu->setObjectName(QStringLiteral("spellingMenu"));
    // New items go before the first standard action, so spelling items come above the editing
    // commands. If the menu has no actions, value(0) is null and insertAction appends.
    QAction* first = menu->actions().value(0);
    QTextCursor cursor = m_box.cursorForPosition(position);
    const QTextBlock block = cursor.block();
    // The span's end is inclusive. Example: a span at 4 with length 5 matches a pointer at 4
    // through 9, so clicking just after the last letter still counts.
    const int inBlock = cursor.positionInBlock();
    SpellChecker& checker = m_spelling.checker();
    for (const SpellChecker::Span& span : checker.misspelled(block.text())) {
        if (inBlock < span.start || inBlock > span.start + span.length)
            continue;
        const QString word = block.text().mid(span.start, span.length);
        const int wordStart = block.position() + span.start;
        // The word's document positions are captured when the menu is built. The replacement
        // selects exactly that range and inserts the suggestion over it as one edit.
        const auto replaceWith = [this, wordStart, span](const QString& replacement) {
            QTextCursor edit(m_box.document());
            edit.setPosition(wordStart);
            edit.setPosition(wordStart + span.length, QTextCursor::KeepAnchor);
            edit.insertText(replacement);
        };
        const QStringList offered = checker.suggestions(word);
        for (const QString& suggestion : offered) {
            auto* action = new QAction(suggestion, menu);
            connect(action, &QAction::triggered, this,
                    [replaceWith, suggestion] { replaceWith(suggestion); });
            menu->insertAction(first, action);
        }
        if (offered.isEmpty()) {
            auto* none = new QAction(QStringLiteral("(no suggestions)"), menu);
            none->setEnabled(false);
            menu->insertAction(first, none);
        }
        auto* add = new QAction(QStringLiteral("Add to Dictionary"), menu);
        add->setObjectName(QStringLiteral("addToDictionary"));
        connect(add, &QAction::triggered, this, [this, word] {
            m_spelling.checker().addWord(word);
            m_highlighter->rehighlight();
        });
        menu->insertAction(first, add);
        menu->insertSeparator(first);
        // Only the first misspelled word under the pointer is offered.
        break;
    }
    QMenu* languages = new QMenu(QStringLiteral("Spelling Language"), menu);
    auto* group = new QActionGroup(languages);
    for (const QString& language : m_spelling.languages()) {
        QAction* choice = languages->addAction(language);
        choice->setCheckable(true);
        choice->setChecked(language == checker.language());
        group->addAction(choice);
        connect(choice, &QAction::triggered, &m_spelling,
                [this, language] { m_spelling.setLanguage(language); });
    }
    // The submenu is disabled when no dictionary language is available.
    languages->setEnabled(!languages->actions().isEmpty());
    menu->insertMenu(first, languages);
    menu->insertSeparator(first);
    return menu;
}
