#pragma once

#include "gui/common/prompts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Answers the program's questions from queues and records exactly what was
// asked: kind, text, style (which fixes icon and buttons) and the caption shown.
class FakePrompts : public Prompts {
public:
    struct Asked {
        QString kind; // "message", "input", "save", "folder", "open", "secret" or "offer"
        QString text; // message text or input prompt
        MessageStyle style = MessageStyle::OkOnly;
        QString caption; // as shown: the application title when none was given
        QString filter; // save and open dialogs; for an offer, the command's button
    };

    MessageAnswer messageBox(QWidget* parent, const QString& text, MessageStyle style,
                             const QString& caption) override;
    QString inputBox(QWidget* parent, const QString& prompt, const QString& title,
                     const QString& start) override;
    QString saveFileName(QWidget* parent, const QString& title, const QString& filter) override;
    void showRecoveryKey(QWidget* parent, const QString& recoveryKey) override;
    QString folderName(QWidget* parent, const QString& title, const QString& start) override;
    QString openFileName(QWidget* parent, const QString& title, const QString& filter) override;
    QString secretInput(QWidget* parent, const QString& prompt, const QString& title) override;
    // Answered from messageAnswers; none queued: Later (No).
    MessageAnswer offerCommand(QWidget* parent, const QString& text, const QString& command,
                               const QString& caption) override;

    // Answers for the next boxes; when none is queued, OK boxes are answered
    // OK and Yes/No boxes No (Restore/Discard: Discard).
    QList<MessageAnswer> messageAnswers;
    QStringList inputAnswers; // none queued: Cancel (empty text)
    QStringList saveAnswers; // none queued: cancelled (empty text)
    bool realSaveDialog = false; // the real dialogs answer instead of saveAnswers
    QStringList folderAnswers; // none queued: cancelled (empty text)
    QStringList openAnswers; // none queued: cancelled (empty text)
    QStringList secretAnswers; // none queued: Cancel (null text)
    // Runs while a message box is "open", to act inside the modal wait.
    std::function<void(const Asked&)> whileOpen;

    QList<Asked> asked;
    QStringList messages() const; // the texts of all message boxes
    // The keys the "Recovery Key" boxes showed, apart from the other boxes.
    QStringList recoveryKeys;
    void clear() { asked.clear(); }
};
