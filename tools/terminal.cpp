#include "commands.h"

#include "core/common/instancelock.h"

#include <QString>

#include <csignal>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's settings from before a hidden prompt, for the signal handler.
termios g_terminalBefore{};

// Ctrl-C or SIGTERM at a hidden prompt: the terminal gets its echo back, then
// the signal ends the tool as it would have (SA_RESETHAND has made its action
// the default again; it is delivered when the handler returns). Only
// async-signal-safe calls.
extern "C" void restoreTerminalAndEnd(int signalNumber)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_terminalBefore);
    // The shell's prompt on a line of its own, as after an echoed line.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
    ::raise(signalNumber);
}

// Echo off while it lives; SIGINT and SIGTERM meanwhile put the terminal's
// settings back before they end the tool. A signal the tool was started with
// ignored stays ignored.
class HiddenInput {
public:
    explicit HiddenInput(const termios& saved)
        : m_saved(saved)
    {
        g_terminalBefore = saved;
        struct sigaction restore { };
        restore.sa_handler = restoreTerminalAndEnd;
        sigemptyset(&restore.sa_mask);
        sigaddset(&restore.sa_mask, SIGINT);
        sigaddset(&restore.sa_mask, SIGTERM);
        restore.sa_flags = SA_RESETHAND;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            ::sigaction(kSignals[i], nullptr, &m_before[i]);
            if (m_before[i].sa_handler != SIG_IGN)
                ::sigaction(kSignals[i], &restore, nullptr);
        }
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~HiddenInput()
    {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &m_before[i], nullptr);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    termios m_saved;
    struct sigaction m_before[std::size(kSignals)]{};
};

QString readInputLine(Console& console, const QString& prompt, bool echo)
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    if (terminal) {
        console.err << prompt;
        console.err.flush();
    }
    termios saved{};
    std::optional<HiddenInput> hidden;
    if (terminal && !echo && ::tcgetattr(STDIN_FILENO, &saved) == 0)
        hidden.emplace(saved);
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    hidden.reset();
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
        console.err << "Cannot take the lock " << instanceLockPath() << ". Nothing was changed.\n";
    return nullptr;
}
