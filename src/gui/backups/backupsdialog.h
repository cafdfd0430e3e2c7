#pragma once

#include "core/store/backups.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QTreeWidget;

// "Backups": the copies of the journal file, newest first, each with the time
// it was made and how many journals and entries it holds. "Restore" reports
// the chosen copy to the caller, which restores it and closes the dialog.
class BackupsDialog : public QDialog {
    Q_OBJECT

public:
    BackupsDialog(const Backups& backups, QWidget* parent = nullptr);

    // The text a copy's time is shown as, in the user's locale ("-2" for a
    // second copy of one second).
    static QString madeText(const Backups::Copy& copy);

signals:
    void restoreWanted(const Backups::Copy& copy);

private:
    void fill(const QList<Backups::Copy>& copies);
    void askRestore();

    QList<Backups::Copy> m_copies;
    QLabel* m_folderLabel = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};
