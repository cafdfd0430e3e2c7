/*
 * Runs WidgetPrompts::saveFileName against the real Qt file dialog, with native dialogs turned off
 * so whenModal handlers can find and drive it. The tests check that the '|' separated filter
 * becomes the dialog's name filters and that the selected filter's extension is added to a bare
 * typed name. They also check that typing the name of an existing file brings up a question: No
 * keeps the dialog open and Yes accepts the name.
 */
#include "gui/common/prompts.h"
#include "support/controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Two label and pattern pairs; the trailing '|' ends the last pair.
const QString kFilter = u"Text File (*.txt)|*.txt|Word Files (*.doc)|*.doc|"_s;

} // namespace

// The real save dialog of the export: its title and filters, the extension of
// the chosen filter added to a bare name, and a question before replacing.
class TestSaveDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    void bareNameGetsTheFilterExtension()
    {
        QTemporaryDir dir;
        QString title;
        QStringList filters;
        whenModal<QFileDialog>([&](QFileDialog& dialog) {
            title = dialog.windowTitle();
            filters = dialog.nameFilters();
            dialog.setDirectory(dir.path());
            typeFileName(dialog, u"journal"_s);
        });
        WidgetPrompts prompts;
        // No parent is passed; the result is the full path with the first filter's extension
        // added.
        QCOMPARE(prompts.saveFileName(nullptr, u"Save File"_s, kFilter),
                 dir.filePath(u"journal.txt"_s));
        QCOMPARE(title, u"Save File"_s);
        QCOMPARE(filters, (QStringList{u"Text File (*.txt)"_s, u"Word Files (*.doc)"_s}));

        whenModal<QFileDialog>([&](QFileDialog& dialog) {
            dialog.setDirectory(dir.path());
            auto* types = dialog.findChild<QComboBox*>(u"fileTypeCombo"_s);
            QVERIFY(types);
            // Key_Down moves to the second filter, so the bare name gets ".doc" instead.
            QTest::keyClick(types, Qt::Key_Down);
            typeFileName(dialog, u"notes"_s);
        });
        QCOMPARE(prompts.saveFileName(nullptr, u"Save File"_s, kFilter),
                 dir.filePath(u"notes.doc"_s));
    }

    void replacingAFileIsAsked()
    {
        QTemporaryDir dir;
        // An empty file is enough for the name to count as taken.
        QFile existing(dir.filePath(u"journal.txt"_s));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        QStringList questions;
        whenModal<QFileDialog>([&](QFileDialog& dialog) {
            dialog.setDirectory(dir.path());
            // Each message box handler is registered before the name is typed, since the question
            // opens modally when the name is accepted.
            whenModal<QMessageBox>([&](QMessageBox& box) {
                questions.append(box.text());
                box.button(QMessageBox::No)->click();
            });
            typeFileName(dialog, u"journal"_s);
            // After No the dialog is still open, and the same name is typed again.
            QVERIFY(dialog.isVisible());
            whenModal<QMessageBox>([&](QMessageBox& box) {
                questions.append(box.text());
                box.button(QMessageBox::Yes)->click();
            });
            typeFileName(dialog, u"journal"_s);
        });
        WidgetPrompts prompts;
        QCOMPARE(prompts.saveFileName(nullptr, u"Save File"_s, kFilter),
                 dir.filePath(u"journal.txt"_s));
        QCOMPARE(questions.size(), 2);
        QVERIFY2(questions[0].contains(u"already exists"), qPrintable(questions[0]));
    }
};

QTEST_MAIN(TestSaveDialog)
#include "test_savedialog.moc"
