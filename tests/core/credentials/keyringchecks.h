#pragma once

// What the keyring tests share: the folders keyring-session.sh made for the
// run, every file under a folder, and the messages the test process printed.

#include "core/crypto/journalcrypto.h"

#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

inline QString homeOfSession()
{
    return qEnvironmentVariable("HOME");
}

inline QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

inline QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Each file under the folder (hidden ones too), by its path.
inline QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

inline QByteArray bytesUnder(const QString& folder)
{
    QByteArray bytes;
    for (const QString& path : filesUnder(folder)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

inline QByteArray bytesOf(const JournalCrypto::SecretBytes& secret)
{
    return QByteArray(reinterpret_cast<const char*>(secret.data()), qsizetype(secret.size()));
}

// Every message the process prints through Qt while it lives, passed on to the
// handler before it (QtTest's) as well.
class CapturedMessages {
public:
    CapturedMessages()
        : m_before(qInstallMessageHandler(&CapturedMessages::capture))
    {
        current() = this;
    }
    ~CapturedMessages()
    {
        qInstallMessageHandler(m_before);
        current() = nullptr;
    }
    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;

    QByteArray text() const { return m_text.toUtf8(); }

private:
    static CapturedMessages*& current()
    {
        static CapturedMessages* instance = nullptr;
        return instance;
    }
    static void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        current()->m_text += text + u'\n';
        if (current()->m_before)
            current()->m_before(type, context, text);
    }

    QtMessageHandler m_before;
    QString m_text;
};
