#pragma once

#include "gui/sync/computernames.h"
#include "gui/sync/syncservice.h"

#include <QDialog>

class Prompts;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class UntrustedCertificate;

// "Sync": for a file that does not sync, sets up a new vault in a folder and
// shows its pairing code, or joins a vault with its pairing code; for a file
// that syncs, shows where, the status, the pairing code on request and a
// "Sync Now" button. It tells its caller what to do through its signals, and
// shows what the caller gives it through showState().
class SyncDialog : public QDialog {
    Q_OBJECT

public:
    SyncDialog(Prompts& prompts, QString journalPath, QWidget* parent = nullptr);

    // The running sync's state; the status is read again with it.
    void showState(const SyncService::State& state);

signals:
    // The file was set up or joined: sync must start.
    // Sync was set up or joined; the WebDAV password typed, if any.
    void syncStarted(const QString& serverPassword);
    void syncNowClicked();

private:
    QWidget* buildSetUpPage();
    QWidget* buildStatusPage();
    void chooseMode();
    void browse();
    void setUpOrJoin();
    void setUpVault();
    void joinVault();
    QString keepServerPassword(const QString& location, const QString& password);
    void usePassword();
    bool trusted(const UntrustedCertificate& untrusted);
    void showStatusPage(const QString& notice);
    void showPairingCode();
    void copyPairingCode();
    std::optional<ComputerNames> names() const;
    void showComputers(const std::optional<SyncEngine::Status>& status);
    void renameThisComputer();
    void renameComputer();
    void removeComputer();

    Prompts& m_prompts;
    QString m_journalPath;
    SyncService::State m_state;
    QStackedWidget* m_pages = nullptr;

    QRadioButton* m_newVault = nullptr;
    QRadioButton* m_joinVault = nullptr;
    QLineEdit* m_locationBox = nullptr;
    QLineEdit* m_serverPasswordBox = nullptr;
    QLineEdit* m_pairingCodeBox = nullptr;
    QLabel* m_setUpProblem = nullptr;
    QPushButton* m_setUpButton = nullptr;

    QLabel* m_notice = nullptr;
    QLabel* m_location = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_conflicts = nullptr;
    QLabel* m_details = nullptr;
    QLineEdit* m_pairingCode = nullptr;
    QPushButton* m_showCodeButton = nullptr;
    QPushButton* m_copyButton = nullptr;
    QLabel* m_statusPasswordLabel = nullptr;
    QLineEdit* m_statusPasswordBox = nullptr;
    QPushButton* m_usePasswordButton = nullptr;
    QLabel* m_thisComputer = nullptr;
    QComboBox* m_computerBox = nullptr;
    QPushButton* m_renameComputerButton = nullptr;
    QPushButton* m_removeComputerButton = nullptr;
};
