/*
 * Runs the backups dialog and restores the copy the user picks. showBackups connects the dialog's
 * restoreWanted to restore. restore asks for confirmation, replaces the journal file while a busy
 * indicator shows, then closes the store and opens it again. A true result closes the dialog, and
 * restored is emitted only after the dialog has returned.
 */
#include "gui/backups/backupscommand.h"

#include "gui/backups/backupsdialog.h"
#include "gui/common/answering.h"
#include "gui/common/commandcontext.h"

#include <QDir>
#include <QProgressDialog>

BackupsCommand::BackupsCommand(const CommandContext& context, QObject* parent)
    : QObject(parent)
    , m_context(context)
{
}

void BackupsCommand::showBackups()
{
    const Backups backups(m_context.store.path());
    BackupsDialog dialog(backups, &m_context.window);
    bool putBack = false;
    // putBack is captured by reference, so showBackups can tell after exec returns whether any
    // request succeeded.
    connect(&dialog, &BackupsDialog::restoreWanted, &dialog, [&](const Backups::Copy& copy) {
        putBack = restore(copy, dialog);
        if (putBack)
            dialog.accept();
    });
    dialog.exec();
    if (putBack)
        emit restored();
}

bool BackupsCommand::restore(const Backups::Copy& copy, BackupsDialog& dialog)
{
    const QString caption = QString::fromUtf16(kCaption);
    const QString made = BackupsDialog::madeText(copy);
    if (m_context.prompts.messageBox(
            &dialog,
            QStringLiteral("Put the copy made %1 in place of the journal file? Whatever was "
                           "written since is kept only in a copy of the file as it is now, "
                           "made first.")
                .arg(made),
            MessageStyle::YesNo, caption)
        != MessageAnswer::Yes)
        return false;
    const QString path = m_context.store.path();
    QString aside;
    try {
        // Two whole copies of the file are written: the window answers meanwhile.
        QProgressDialog progress(QStringLiteral("Restoring the copy made %1…").arg(made), QString(),
                                 0, 0, &dialog);
        progress.setObjectName(QStringLiteral("restoreProgress"));
        progress.setWindowTitle(caption);
        progress.setWindowModality(Qt::WindowModal);
        // A range of 0 to 0 shows a busy indicator. It appears only if the restore lasts over half
        // a second, and it has no cancel button.
        progress.setMinimumDuration(500);
        progress.setCancelButton(nullptr);
        whileAnswering([&] { aside = Backups(path).restore(copy.path); });
    } catch (const StoreError& failure) {
        m_context.prompts.messageBox(
            &dialog, failure.description() + u"\nThe journal file was left as it is.",
            MessageStyle::Exclamation, caption);
        return false;
    }
    // The window's connection still reads the file that was replaced.
    m_context.store.forgetKey();
    m_context.store.close();
    try {
        Backups::openStore(m_context.store, path);
    } catch (const StoreError& failure) {
        m_context.prompts.messageBox(&dialog, failure.description(), MessageStyle::Exclamation,
                                     caption);
    }
    QString text = QStringLiteral("The journal file was restored from the copy made %1.").arg(made);
    // aside is empty when Backups::restore returned no path for the replaced file, and the
    // sentence about it is then left out.
    if (!aside.isEmpty())
        text += QStringLiteral(" The file it replaced is kept as %1.")
                    .arg(QDir::toNativeSeparators(aside));
    m_context.prompts.messageBox(&dialog, text, MessageStyle::OkOnly, caption);
    return true;
}
