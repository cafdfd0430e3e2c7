#include "commands.h"

#include "core/common/instancelock.h"

#include <QString>

#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

QString readInputLine(Console& console, const QString& prompt, bool echo)
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    if (terminal) {
        console.err << prompt;
        console.err.flush();
    }
    termios saved{};
    const bool hide = terminal && !echo && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (hide)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!read)
        return {};
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

} // namespace

QString readSecret(Console& console, const QString& prompt)
{
    return readInputLine(console, prompt, false);
}

QString readLine(Console& console, const QString& prompt)
{
    return readInputLine(console, prompt, true);
}

std::unique_ptr<QLockFile> takeInstanceLock(Console& console)
{
    auto lock = std::make_unique<QLockFile>(instanceLockPath());
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    if (lock->error() == QLockFile::LockFailedError)
        console.err << "Quillvane is running: close it first. Nothing was changed.\n";
    else
        console.err << "Cannot take the lock " << instanceLockPath()
                    << ". Nothing was changed.\n";
    return nullptr;
}
