#pragma once

#include <QString>

#include <exception>

// A failure of one step of a command, with the text the user is shown for it.
class ProcedureFailure : public std::exception {
public:
    explicit ProcedureFailure(QString description)
        : m_description(std::move(description))
    {
    }
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return "procedure failure"; }

private:
    QString m_description;
};
