// Writes the definition files that CMake cannot write as text (other encodings, bytes that are
// not UTF-8, a declaration that never closes) into the folder given.

#include "hostilexml.h"

#include <QFile>

namespace {

bool write(const QString &folder, const char *model, const QByteArray &bytes)
{
    QFile file(folder + QLatin1Char('/') + QLatin1String(model) + QLatin1String("_osd.xml"));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString freeSync = QStringLiteral(
        "<OsdSetting><Function Name='FreeSync' Enabled='on' Hint='\u00e9'/></OsdSetting>");
    using namespace HostileXml;
    const bool written = write(folder, "OSDREF", referencedUtf7(300, "OsdSetting"))
        && write(folder, "OSDOPEN16", openUtf16Declaration(1024 * 1024))
        && write(folder, "OSDLATIN", freeSync.toLatin1())
        && write(folder, "OSDASCII",
            "<?xml version='1.0' encoding='US-ASCII'?>"
                + QString(freeSync).remove(QChar(0xE9)).toLatin1())
        && write(folder, "OSDUTF16",
            utf16be(QStringLiteral("<?xml version='1.0' encoding='UTF-16'?>") + freeSync));
    return written ? 0 : 1;
}
