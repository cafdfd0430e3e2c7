#pragma once

#include "core/common/procedureguard.h"

#include <QString>
#include <QStringList>

#include <memory>

class QFileDialog;
class QMessageBox;
class QWidget;

// Message box styles and answers of the program's modal boxes. The numbers are
// those of the boxes the program's texts were written for.
enum class MessageStyle {
    OkOnly = 0,
    YesNo = 4, // Yes the default button
    Exclamation = 48, // the exclamation icon with OK
    RestoreDiscard = 1004, // Yes and No, named Restore and Discard; Restore the default
};

enum class MessageAnswer {
    Ok = 1,
    Yes = 6,
    No = 7,
};

// Every modal question the program asks goes through this one layer, so that
// tests can answer it and read exactly what was asked.
class Prompts {
public:
    virtual ~Prompts() = default;

    // A caption left empty shows the application title.
    virtual MessageAnswer messageBox(QWidget* parent, const QString& text, MessageStyle style,
                                     const QString& caption) = 0;
    // The typed text, or the empty text for Cancel.
    virtual QString inputBox(QWidget* parent, const QString& prompt, const QString& title,
                             const QString& start) = 0;
    // A save dialog; the chosen full path, or the empty text when cancelled.
    // filter is "Label (*.ext)|*.ext|..." pairs. A pair whose pattern is "/"
    // asks for a folder: chosen among the filters, it opens a folder chooser,
    // and the folder is returned with a "/" at its end.
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& filter) = 0;
    // The "Recovery Key" box: a journal's recovery key, shown this once.
    virtual void showRecoveryKey(QWidget* parent, const QString& recoveryKey) = 0;
    // A folder chooser; the chosen folder, or the empty text when cancelled.
    virtual QString folderName(QWidget* parent, const QString& title, const QString& start) = 0;
    // An open dialog for an existing file; the chosen path, or the empty text
    // when cancelled. filter as for saveFileName.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& filter) = 0;
    // A line typed without echo (a password); the null text for Cancel.
    virtual QString secretInput(QWidget* parent, const QString& prompt, const QString& title) = 0;
    // A box with the exclamation icon that offers a command of the window: a
    // button with the command's text beside "Later". Yes when the command was
    // chosen, No otherwise. A caption left empty shows the application title.
    virtual MessageAnswer offerCommand(QWidget* parent, const QString& text, const QString& command,
                                       const QString& caption) = 0;
};

// The real boxes and dialogs.
class WidgetPrompts : public Prompts {
public:
    MessageAnswer messageBox(QWidget* parent, const QString& text, MessageStyle style,
                             const QString& caption) override;
    QString inputBox(QWidget* parent, const QString& prompt, const QString& title,
                     const QString& start) override;
    QString saveFileName(QWidget* parent, const QString& title, const QString& filter) override;
    void showRecoveryKey(QWidget* parent, const QString& recoveryKey) override;
    QString folderName(QWidget* parent, const QString& title, const QString& start) override;
    QString openFileName(QWidget* parent, const QString& title, const QString& filter) override;
    QString secretInput(QWidget* parent, const QString& prompt, const QString& title) override;
    MessageAnswer offerCommand(QWidget* parent, const QString& text, const QString& command,
                               const QString& caption) override;
};

// A guard for a command of the window `owner`: its failures are shown as the
// procedure error report (exclamation, OK, caption "Application Error").
ProcedureGuard errorReportGuard(Prompts& prompts, QWidget* owner, const QString& location);

// The application title: what a box without a caption of its own shows.
QString applicationTitle();
void setApplicationTitle(const QString& title);

// Builds the box for a style: 0 OK alone, 4 Yes and No with Yes the default,
// 48 the exclamation icon with OK.
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* parent, const QString& text,
                                            MessageStyle style, const QString& caption);
MessageAnswer answerOf(int standardButton);

// "Text File (*.txt)|*.txt|Word Files (*.doc)|*.doc|" -> the dialog's name filters.
QStringList nameFiltersOf(const QString& filter);
// Prepares a save dialog: title, filters, the selected filter's extension added
// to a name typed without one, and a question before replacing a file.
void prepareSaveDialog(QFileDialog& dialog, const QString& title, const QString& filter);
// The label of the filter pair that asks for a folder; empty when none does.
QString folderFilterOf(const QString& filter);
