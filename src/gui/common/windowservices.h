#pragma once

#include <QCursor>
#include <QIcon>
#include <QPlainTextEdit>
#include <QRect>
#include <QString>

#include <optional>

class QLineEdit;
class QWidget;

// Design positions and sizes are in twips (1/1440 inch), converted at the
// screen's logical DPI: 15 twips a pixel at 96 DPI.
int twipsToPixels(int twips, const QWidget* widget);
QRect twipsRect(int left, int top, int width, int height, const QWidget* widget);
void placeInTwips(QWidget* control, int left, int top, int width, int height);

// Gives the window, and every label and frame on it, the system colour of
// button faces. Other controls keep their colours.
void applySystemColors(QWidget* window);
// The design look of the main window: white window, frames and labels.
void applyWhiteBackground(QWidget* window);

// QLineEdit keeps 32767 characters and silently drops the rest of a longer
// paste; the program's text boxes take text of any length.
void allowAnyLength(QLineEdit* box);

// A password box: each typed character shows as "*", whatever the style's own
// mask character is.
void showAsPassword(QLineEdit* box);

// Reads a Windows cursor file: the picture through Qt's image reader, the
// hotspot from the file's header. Throws ProcedureFailure when the file is not
// a readable cursor.
QCursor loadCursorFile(const QString& path);

// A multi-line text box whose text() gives back exactly what setText() put in
// (CR LF included) until the user edits it.
class MultiLineTextBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit MultiLineTextBox(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    QString m_text;
    bool m_edited = false;
};

// The program's icon: a blue letter P.
QIcon applicationIcon();

// The design font of the windows: Arial, bold, at the given size.
QFont designFont(double pointSize);

// Loads the hand pointer from HAND-M.CUR in the program's folder as the
// window's custom pointer image, if the file is there.
class WindowPointer;
void loadHandPointer(WindowPointer& pointer, const QString& programFolder);
