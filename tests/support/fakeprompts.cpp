/*
 * Implements Prompts without showing any window. Each call records an Asked entry and takes its
 * answer from the front of its own queue, or a cancel-like default when that queue is empty.
 * Message boxes and command offers share messageAnswers and call whileOpen, so a test can act
 * while the program waits on the box.
 */
#include "support/fakeprompts.h"

MessageAnswer FakePrompts::messageBox(QWidget*, const QString& text, MessageStyle style,
                                      const QString& caption)
{
    // An empty caption is recorded as the application title, as the user would see it.
    Asked box{QStringLiteral("message"), text, style,
              caption.isEmpty() ? applicationTitle() : caption, QString()};
    asked.append(box);
    // Runs after the box is recorded, so whileOpen already sees it in asked, and before the answer
    // is taken.
    if (whileOpen)
        whileOpen(box);
    if (!messageAnswers.isEmpty())
        return messageAnswers.takeFirst();
    // The default answer is the refusing one: No for YesNo and RestoreDiscard, OK for every other
    // style.
    return style == MessageStyle::YesNo || style == MessageStyle::RestoreDiscard
        ? MessageAnswer::No
        : MessageAnswer::Ok;
}

QString FakePrompts::inputBox(QWidget*, const QString& prompt, const QString& title, const QString&)
{
    asked.append({QStringLiteral("input"), prompt, MessageStyle::OkOnly, title, QString()});
    // Cancel is an empty but non-null string here, unlike secretInput's null.
    return inputAnswers.isEmpty() ? QStringLiteral("") : inputAnswers.takeFirst();
}

QString FakePrompts::saveFileName(QWidget* parent, const QString& title, const QString& filter)
{
    asked.append({QStringLiteral("save"), QString(), MessageStyle::OkOnly, title, filter});
    // The call is still recorded, but the real dialog answers and saveAnswers is left untouched.
    if (realSaveDialog)
        return WidgetPrompts().saveFileName(parent, title, filter);
    return saveAnswers.isEmpty() ? QStringLiteral("") : saveAnswers.takeFirst();
}

QStringList FakePrompts::messages() const
{
    QStringList texts;
    for (const Asked& box : asked)
        if (box.kind == u"message")
            texts.append(box.text);
    return texts;
}

void FakePrompts::showRecoveryKey(QWidget*, const QString& recoveryKey)
{
    // Not added to asked, so messages() never includes it.
    recoveryKeys.append(recoveryKey);
}

QString FakePrompts::folderName(QWidget*, const QString& title, const QString&)
{
    asked.append({QStringLiteral("folder"), QString(), MessageStyle::OkOnly, title, QString()});
    return folderAnswers.isEmpty() ? QStringLiteral("") : folderAnswers.takeFirst();
}

QString FakePrompts::openFileName(QWidget*, const QString& title, const QString& filter)
{
    asked.append({QStringLiteral("open"), QString(), MessageStyle::OkOnly, title, filter});
    return openAnswers.isEmpty() ? QStringLiteral("") : openAnswers.takeFirst();
}

QString FakePrompts::secretInput(QWidget*, const QString& prompt, const QString& title)
{
    asked.append({QStringLiteral("secret"), prompt, MessageStyle::OkOnly, title, QString()});
    return secretAnswers.isEmpty() ? QString() : secretAnswers.takeFirst();
}

MessageAnswer FakePrompts::offerCommand(QWidget*, const QString& text, const QString& command,
                                        const QString& caption)
{
    Asked box{QStringLiteral("offer"), text, MessageStyle::Exclamation,
              caption.isEmpty() ? applicationTitle() : caption, command};
    asked.append(box);
    if (whileOpen)
        whileOpen(box);
    // Offers default to No whatever their style.
    return messageAnswers.isEmpty() ? MessageAnswer::No : messageAnswers.takeFirst();
}
