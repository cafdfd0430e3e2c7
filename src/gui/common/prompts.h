#pragma once

#include "core/common/procedureguard.h"

#include <QString>
#include <QStringList>

#include <memory>

class QFileDialog;
class QMessageBox;
class QWidget;

// Message box styles and answers of the program's modal boxes.
namespace MessageStyle {
inline constexpr int OkOnly = 0;
inline constexpr int YesNo = 4; // Yes the default button
inline constexpr int Exclamation = 48;
} // namespace MessageStyle

namespace MessageAnswer {
inline constexpr int Ok = 1;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace MessageAnswer

// Every modal question the program asks goes through this one layer, so that
// tests can answer it and read exactly what was asked.
class Prompts {
public:
    virtual ~Prompts() = default;

    // A caption left empty shows the application title.
    virtual int messageBox(QWidget* parent, const QString& text, int style,
                           const QString& caption) = 0;
    // The typed text, or the empty text for Cancel.
    virtual QString inputBox(QWidget* parent, const QString& prompt, const QString& title,
                             const QString& start) = 0;
    // A save dialog; the chosen full path, or the empty text when cancelled.
    // filter is "Label (*.ext)|*.ext|..." pairs.
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& filter) = 0;
};

// The real boxes and dialogs.
class WidgetPrompts : public Prompts {
public:
    int messageBox(QWidget* parent, const QString& text, int style,
                   const QString& caption) override;
    QString inputBox(QWidget* parent, const QString& prompt, const QString& title,
                     const QString& start) override;
    QString saveFileName(QWidget* parent, const QString& title, const QString& filter) override;
};

// A guard for a command of the window `owner`: its failures are shown as the
// procedure error report (exclamation, OK, caption "Application Error").
ProcedureGuard errorReportGuard(Prompts& prompts, QWidget* owner, const QString& location);

// The application title: what a box without a caption of its own shows.
QString applicationTitle();
void setApplicationTitle(const QString& title);

// Builds the box for a style: 0 OK alone, 4 Yes and No with Yes the default,
// 48 the exclamation icon with OK.
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* parent, const QString& text, int style,
                                            const QString& caption);
int answerOf(int standardButton);

// "Text File (*.txt)|*.txt|Word Files (*.doc)|*.doc|" -> the dialog's name filters.
QStringList nameFiltersOf(const QString& filter);
// Prepares a save dialog: title, filters, the selected filter's extension added
// to a name typed without one, and a question before replacing a file.
void prepareSaveDialog(QFileDialog& dialog, const QString& title, const QString& filter);
