#pragma once

#include <QString>

#include <memory>

class QSaveFile;
class QuaZip;

// Writes a zip archive of local files. The archive appears at its path only when close()
// succeeds; a failed one leaves whatever was there before. One thread at a time.
class XZipWriter
{
public:
    explicit XZipWriter(const QString &path);
    ~XZipWriter();

    XZipWriter(const XZipWriter &) = delete;
    XZipWriter &operator=(const XZipWriter &) = delete;

    // Starts the archive; false when the file cannot be made (a missing folder, for one).
    bool open();
    // Adds the folder's entries, sub-folders included, under `destination` ("" for the root).
    // False when the folder does not exist or an entry fails. Symbolic links are left out.
    bool addLocalDirectory(const QString &folderPath, const QString &destination = QString());
    bool addLocalFile(const QString &filePath, const QString &entryName);
    // Finishes the archive and moves it into place.
    bool close();

private:
    bool addEntries(const QString &folderPath, const QString &prefix);

    QString m_path;
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QuaZip> m_zip;
};
