#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class QIODevice;

// A JSON document read value by value from a device, for documents too large
// to hold whole. A syntax error throws ImportError as "FILE line N: expected
// JSON (why)", in the words of Qt's own JSON parser.
//
//     json.beginObject();
//     while (json.nextMember(key))
//         key == u"name" && json.next() == JsonStream::String ? name = json.string()
//                                                            : json.skipValue();
class JsonStream {
public:
    enum Kind { Object, Array, String, Number, Literal };

    JsonStream(QIODevice& device, const QString& fileName);

    // The kind of the value that comes next.
    Kind next();

    void beginObject();
    // Reads the next member's key; false at the end of the object.
    bool nextMember(QString& key);
    void beginArray();
    // False at the end of the array; else its next value is to be read.
    bool nextElement();

    QString string();
    double number();
    void skipValue();
    // Only white space may follow the document.
    void end();

    // The line of the place reached.
    int line() const { return m_line; }

private:
    int peek();
    char take();
    void skipSpace();
    void expect(char c, const char* why);
    bool refill();
    void appendRun(QByteArray& raw);
    void appendUtf8(QString& text, QByteArray& raw);
    void appendEscape(QString& text);
    void skipLiteral();
    [[noreturn]] void fail(const char* why) const;

    QIODevice& m_device;
    QString m_fileName;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    int m_line = 1;
    std::vector<bool> m_firstOf; // per open object or array: no member read yet
};
