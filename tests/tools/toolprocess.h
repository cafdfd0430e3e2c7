#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// quillvane-db as a test runs it: arguments, the lines it reads on stdin, and
// what it said.
struct ToolResult {
    int exitCode = -1;
    QString out;
    QString err;
};

inline QString toolPath()
{
    return qEnvironmentVariable("QUILLVANE_BINARY_DIR") + u"/tools/quillvane-db";
}

inline ToolResult runTool(const QStringList& arguments, const QString& input = {})
{
    QProcess tool;
    tool.start(toolPath(), arguments);
    tool.write(input.toUtf8());
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}
