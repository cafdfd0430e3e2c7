#pragma once

#include <QString>

class Prompts;
class QDialog;
class WindowPointer;

// The steps the program's dialogs share, reported under the dialog's own
// location names ("Form2.Form_Load").

// Start-up: system colours, the icon, the hand pointer from the program folder.
void loadDialog(QDialog& dialog, Prompts& prompts, WindowPointer& pointer,
                const QString& programFolder, const QString& location);
// Cancel: the dialog closes, rejected.
void cancelDialog(QDialog& dialog, Prompts& prompts, const QString& location);
