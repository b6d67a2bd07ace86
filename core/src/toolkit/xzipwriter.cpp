/*
 * Builds a zip archive that takes its path only when it is complete. QuaZip writes into a save
 * file; open() must come first, then files and folders are added one entry at a time, and close()
 * finishes the archive and commits the file. Adding or closing without an open archive returns
 * false, and destruction before close() discards what was written.
 */
#include "xzipwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

XZipWriter::XZipWriter(const QString &path) : m_path(path) { }

XZipWriter::~XZipWriter()
{
    // The zip goes first, as closing it still writes to the save file. After a successful close()
    // the cancel has nothing left to undo.
    if (m_zip && m_zip->isOpen())
        m_zip->close();
    m_zip.reset();
    if (m_file)
        m_file->cancelWriting();
}

bool XZipWriter::open()
{
    m_file = std::make_unique<QSaveFile>(m_path);
    if (!m_file->open(QIODevice::WriteOnly))
        return false;
    // The archive carries the private log files.
    m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_zip = std::make_unique<QuaZip>(m_file.get());
    // A save file must not be closed, only committed or cancelled.
    m_zip->setAutoClose(false);
    return m_zip->open(QuaZip::mdCreate);
}

bool XZipWriter::addLocalDirectory(const QString &folderPath, const QString &destination)
{
    if (!m_zip || !m_zip->isOpen() || !QFileInfo(folderPath).isDir())
        return false;
    QString prefix = destination;
    // "logs" becomes "logs/", giving entries like "logs/a.txt"; an empty destination puts them at
    // the root.
    if (!prefix.isEmpty() && !prefix.endsWith(u'/'))
        prefix += u'/';
    return addEntries(folderPath, prefix);
}

bool XZipWriter::addEntries(const QString &folderPath, const QString &prefix)
{
    const QFileInfoList entries
        = QDir(folderPath)
              .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Links are left out, so the recursion can't loop or leave the folder.
        if (entry.isSymLink())
            continue;
        const QString name = prefix + entry.fileName();
        if (entry.isDir()) {
            QuaZipFile out(m_zip.get());
            if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(name + u'/', entry.filePath())))
                return false;
            // Closed before the recursion, since a zip takes one open entry at a time.
            out.close();
            if (out.getZipError() != ZIP_OK || !addEntries(entry.filePath(), name + u'/'))
                return false;
        } else if (!addLocalFile(entry.filePath(), name)) {
            return false;
        }
    }
    return true;
}

bool XZipWriter::addLocalFile(const QString &filePath, const QString &entryName)
{
    if (!m_zip || !m_zip->isOpen())
        return false;
    QFile in(filePath);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QuaZipFile out(m_zip.get());
    if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(entryName, filePath)))
        return false;
    char chunk[16384];
    for (;;) {
        const qint64 count = in.read(chunk, sizeof chunk);
        if (count < 0 || (count > 0 && out.write(chunk, count) != count)) {
            out.close();
            return false;
        }
        if (count == 0)
            break;
    }
    out.close();
    // Asked after the close, which finishes the entry and can fail.
    return out.getZipError() == ZIP_OK;
}

bool XZipWriter::close()
{
    if (!m_zip || !m_zip->isOpen())
        return false;
    m_zip->close();
    // Closing writes the zip's directory, so only now is the result known.
    const bool zipped = m_zip->getZipError() == ZIP_OK;
    m_zip.reset();
    if (!zipped) {
        m_file->cancelWriting();
        return false;
    }
    return m_file->commit();
}
