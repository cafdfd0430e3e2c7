// The "Recovery Key" box, driven for real through the prompt seam.
#include "gui/common/prompts.h"
#include "gui/common/recoverykeydialog.h"
#include "support/files.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A fixed key, compared with what the box shows and with what is saved.
const QString kKey = u"7KQ2M-0ZC4X-ABCDE-FGHJK-MNPQR-STVWX-YZ3D8"_s;

// Acts on the next modal window of that object name once it shows.
void whenShown(const QString& name, const std::function<void(QWidget&)>& act)
{
    // Polls every 10 ms from a timer parented to the application object, so it keeps running after
    // this function returns and while a modal blocks the caller.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name, act] {
        QWidget* modal = QApplication::activeModalWidget();
        // Matching on object name means an unrelated modal is passed over until the named one
        // shows.
        if (modal && modal->objectName() == name) {
            // Stopped before act runs, as act may open another modal and block inside this slot;
            // deleteLater frees the timer once control is back in the event loop.
            poll->stop();
            poll->deleteLater();
            act(*modal);
        }
    });
    poll->start(10);
}

QStringList buttonTexts(QWidget& window)
{
    QStringList texts;
    for (QPushButton* button : window.findChildren<QPushButton*>())
        texts.append(button->text());
    // Sorted so the comparison ignores layout order.
    texts.sort();
    return texts;
}

} // namespace

class TestRecoveryKey : public QObject {
    Q_OBJECT

private slots:
    // Qt's own file dialog replaces the platform one, so its fileNameEdit child can be found and
    // filled in.
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    void showsTheKeyOnceWithItsWarning()
    {
        QString title;
        QString explanation;
        QString shownKey;
        bool readOnly = false;
        QStringList buttons;
        whenShown(u"RecoveryKey"_s, [&](QWidget& box) {
            title = box.windowTitle();
            explanation = box.findChild<QLabel*>(u"explanation"_s)->text();
            auto* key = box.findChild<QLineEdit*>(u"recoveryKey"_s);
            shownKey = key->text();
            readOnly = key->isReadOnly();
            buttons = buttonTexts(box);
            // Clicking OK closes the box so that showRecoveryKey returns.
            QTest::mouseClick(box.findChild<QPushButton*>(u"ok"_s), Qt::LeftButton);
        });
        WidgetPrompts prompts;
        prompts.showRecoveryKey(nullptr, kKey);
        QCOMPARE(title, u"Recovery Key"_s);
        QCOMPARE(explanation,
                 u"If you forget the password of this journal, this key is the only way to open "
                 u"it. Keep it somewhere safe: it is shown only this once."_s);
        QCOMPARE(shownKey, kKey);
        QVERIFY(readOnly);
        // There are exactly two buttons, OK and Save As….
        QCOMPARE(buttons, (QStringList{u"OK"_s, u"Save As…"_s}));
    }

    void saveAsWritesATextFileAwayFromTheJournal()
    {
        const UmaskForTest umask;
        QTemporaryDir home;
        // HOME points at an empty directory, in which the save dialog must start.
        qputenv("HOME", home.path().toLocal8Bit());
        QTemporaryDir out;
        QString startFolder;
        whenShown(u"RecoveryKey"_s, [&](QWidget& box) {
            // Registered inside the box's handler, before Save As is clicked, so the file dialog
            // is caught once it shows over the box.
            whenShown(u"saveRecoveryKey"_s, [&](QWidget& dialog) {
                auto& files = static_cast<QFileDialog&>(dialog);
                startFolder = files.directory().absolutePath();
                files.setDirectory(out.path());
                auto* name = files.findChild<QLineEdit*>(u"fileNameEdit"_s);
                // Given without an extension, the name is saved with ".txt" added.
                name->setText(u"my key"_s);
                QTest::keyClick(name, Qt::Key_Return);
                // OK is clicked on a later event-loop pass, after the file dialog has accepted the
                // name.
                QTimer::singleShot(0, &box, [&box] {
                    QTest::mouseClick(box.findChild<QPushButton*>(u"ok"_s), Qt::LeftButton);
                });
            });
            QTest::mouseClick(box.findChild<QPushButton*>(u"saveAs"_s), Qt::LeftButton);
        });
        RecoveryKeyDialog dialog(kKey);
        dialog.exec();
        // The save dialog started in HOME.
        QCOMPARE(startFolder, QDir(home.path()).absolutePath());
        QCOMPARE(readBytes(out.filePath(u"my key.txt"_s)),
                 (u"Quillvane recovery key\n"_s + kKey + u"\n"_s).toUtf8());
        // Only the key file is left in the folder, with no hidden or temporary file beside it.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"my key.txt"_s});
        // Owner read and write only.
        QCOMPARE(fileMode(out.filePath(u"my key.txt"_s)), 0600);
    }

    // Only its owner may read the key, also when it replaces a file others
    // could read.
    void savedKeyIsItsOwnersOnly()
    {
        const UmaskForTest umask;
        QTemporaryDir out;
        const QString path = out.filePath(u"key.txt"_s);
        // An existing file others can read is replaced, and the result must still be readable by
        // its owner only.
        writeBytes(path, "an earlier file");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        // An empty error text means the save succeeded.
        QCOMPARE(RecoveryKeyDialog::saveKey(kKey, path), QString());
        QCOMPARE(fileMode(path), 0600);
        QCOMPARE(readBytes(path), (u"Quillvane recovery key\n"_s + kKey + u"\n"_s).toUtf8());
    }
};

QTEST_MAIN(TestRecoveryKey)
#include "test_recoverykey.moc"
