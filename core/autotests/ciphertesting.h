#pragma once

// What the cipher, seal and secret tests share: reproducible random bytes, a session run over
// split input, files, and the openssl command line as an independent oracle.

#include "processtesting.h"
#include "xcipher.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

namespace CipherTesting {

inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// Pushes the input cut at the given offsets, taking the output after each push, then finalizes.
inline QByteArray runSession(const QSharedPointer<XCipherSession> &session, const QByteArray &input,
    const QList<int> &splits)
{
    QByteArray output;
    int start = 0;
    for (int split : splits) {
        session->pushData(input.mid(start, split - start));
        output += session->takeOutput();
        start = split;
    }
    session->pushData(input.mid(start));
    output += session->takeOutput();
    session->finalize();
    return output + session->takeOutput();
}

using Run = ProcessTesting::Run;

// Runs the openssl command line with the input on its standard input.
inline Run openssl(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    return ProcessTesting::run(QStringLiteral("openssl"), arguments, input);
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace CipherTesting
