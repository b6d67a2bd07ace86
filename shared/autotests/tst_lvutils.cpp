#include "lvutils.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestLvUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void qmlPackageName_data();
    void qmlPackageName();
    void resolvedResourceUrl_data();
    void resolvedResourceUrl();
    void classNameOfQmlType();
    void packageFile_data();
    void packageFile();
    void copyMimeData();
    void isMimeDataEqual_data();
    void isMimeDataEqual();
    void extendWritePermission();

private:
    // An object made by QML from a file at `url` (nothing is read from there).
    QObject *qmlObject(const QUrl &url);

    QQmlEngine m_engine;
    QList<QObject *> m_objects;
    QTemporaryDir m_dir;
};

void TestLvUtils::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QObject *TestLvUtils::qmlObject(const QUrl &url)
{
    QQmlComponent component(&m_engine);
    component.setData("import QtQml\nQtObject {}\n", url);
    QObject *object = component.create();
    if (!object)
        qWarning() << component.errors();
    m_objects.append(object);
    return object;
}

void TestLvUtils::qmlPackageName_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("package");
    QTest::newRow("package module") << QUrl(QStringLiteral("qrc:/qt/qml/KXPackage/qml/Widget.qml"))
                                    << QStringLiteral("KXPackage");
    QTest::newRow("file in a package folder")
        << QUrl(QStringLiteral("file:///opt/lv/BasicPackage/qml/Main.qml"))
        << QStringLiteral("BasicPackage");
    QTest::newRow("digits are no package name")
        << QUrl(QStringLiteral("qrc:/K9Package/qml/W.qml")) << QStringLiteral("");
    QTest::newRow("no qml folder") << QUrl(QStringLiteral("qrc:/KXPackage/W.qml")) << QString();
}

void TestLvUtils::qmlPackageName()
{
    QFETCH(QUrl, url);
    QFETCH(QString, package);
    QObject *object = qmlObject(url);
    QVERIFY(object);
    QCOMPARE(LvUtils::packageName(object), package);
}

void TestLvUtils::resolvedResourceUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one slash") << "qrc:/images/packages/right.svg" << true
                               << "qrc:/KXPackage/images/packages/right.svg";
    QTest::newRow("three slashes")
        << "qrc:///images/packages/right.svg" << true << "qrc:/KXPackage/images/packages/right.svg";
    QTest::newRow("audios, deeper") << "qrc:/shared/audios/packages/a b.wav" << true
                                    << "qrc:/shared/KXPackage/audios/packages/a b.wav";
    QTest::newRow("local file unchanged")
        << "file:///images/packages/right.svg" << true << "file:///images/packages/right.svg";
    QTest::newRow("web address unchanged") << "https://example.org/images/packages/r.svg" << true
                                           << "https://example.org/images/packages/r.svg";
    QTest::newRow("no match unchanged")
        << "qrc:/images/common/right.svg" << true << "qrc:/images/common/right.svg";
    QTest::newRow("object without package")
        << "qrc:/images/packages/right.svg" << false << "qrc:/images/packages/right.svg";
}

void TestLvUtils::resolvedResourceUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, packaged);
    QFETCH(QString, expected);
    QObject plain;
    QObject *object = packaged
        ? qmlObject(QUrl(QStringLiteral("qrc:/qt/qml/KXPackage/qml/Widget.qml")))
        : &plain;
    QVERIFY(object);
    const QUrl resolved = LvUtils::resolvedResourceUrl(QUrl(url), object);
    QCOMPARE(resolved, QUrl(expected));
}

void TestLvUtils::classNameOfQmlType()
{
    QFile file(m_dir.filePath(QStringLiteral("LvVolumeWidget.qml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("import QtQml\nQtObject { property int level: 3 }\n");
    file.close();

    QQmlComponent component(&m_engine, QUrl::fromLocalFile(file.fileName()));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QVERIFY(QByteArray(object->metaObject()->className()).contains("_QMLTYPE_"));
    QCOMPARE(LvUtils::className(object.get()), QStringLiteral("LvVolumeWidget"));

    QObject plain;
    QCOMPARE(LvUtils::className(&plain), QStringLiteral("QObject"));
    QCOMPARE(LvUtils::className(nullptr), QString());
}

void TestLvUtils::packageFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("package");
    QTest::newRow("dylib") << "libKXPackage.dylib"
                           << "KXPackage";
    QTest::newRow("dll") << "KXPackage.dll"
                         << "KXPackage";
    QTest::newRow("so on this platform") << "libKXPackage.so"
                                         << "KXPackage";
    QTest::newRow("versioned so") << "libKXPackage.so.1"
                                  << "KXPackage";
    QTest::newRow("not a library") << "libKXPackage.txt"
                                   << "";
    QTest::newRow("word starting with so is no library") << "libKXPackage.sorted"
                                                         << "";
    QTest::newRow("digits before Package") << "lib42Package.so"
                                           << "";
}

void TestLvUtils::packageFile()
{
    QFETCH(QString, fileName);
    QFETCH(QString, package);
    QCOMPARE(LvUtils::isPackageFile(fileName), !package.isEmpty());
    QCOMPARE(LvUtils::getPackageName(fileName), package);
}

void TestLvUtils::copyMimeData()
{
    QMimeData source;
    source.setData(QStringLiteral("application/x-zendrel-clipboard-uuid"), "1234");
    source.setText(QStringLiteral("text"));
    source.setUrls({QUrl(QStringLiteral("file:///tmp/a"))});
    source.setColorData(QColor(Qt::red));
    source.setImageData(QImage(2, 2, QImage::Format_ARGB32));

    std::unique_ptr<QMimeData> copy(LvUtils::copyMimeData(&source));
    QVERIFY(!copy->parent());
    QCOMPARE(copy->data(QStringLiteral("application/x-zendrel-clipboard-uuid")), "1234");
    QCOMPARE(copy->text(), QStringLiteral("text"));
    QCOMPARE(copy->urls(), source.urls());
    QCOMPARE(copy->colorData(), QVariant(QColor(Qt::red)));
    QCOMPARE(copy->imageData().value<QImage>().size(), QSize(2, 2));
    QVERIFY(LvUtils::isMimeDataEqual(&source, copy.get()));

    // A deep copy: changing the source leaves it alone.
    source.setText(QStringLiteral("changed"));
    QCOMPARE(copy->text(), QStringLiteral("text"));
}

void TestLvUtils::isMimeDataEqual_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("equal");
    // Each side: "null", or fields "format=bytes", "text=..", "url=..", "color=..".
    QTest::newRow("both null") << "null"
                               << "null" << true;
    QTest::newRow("one null") << ""
                              << "null" << false;
    QTest::newRow("two empty") << ""
                               << "" << true;
    QTest::newRow("same format and text") << "x=ab text=t"
                                          << "x=ab text=t" << true;
    QTest::newRow("bytes differ, same length") << "x=ab"
                                               << "x=ac" << false;
    QTest::newRow("bytes differ in length") << "x=ab"
                                            << "x=abc" << false;
    QTest::newRow("extra format of the second is not looked at") << ""
                                                                 << "y=zz" << true;
    QTest::newRow("extra format of the first is") << "y=zz"
                                                  << "" << false;
    QTest::newRow("text differs in case") << "text=a"
                                          << "text=A" << false;
    QTest::newRow("urls differ") << "url=file:///a"
                                 << "url=file:///b" << false;
    QTest::newRow("colours differ") << "color=red"
                                    << "color=blue" << false;
}

void TestLvUtils::isMimeDataEqual()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, equal);
    auto make = [](const QString &spec) -> std::unique_ptr<QMimeData> {
        if (spec == QLatin1String("null"))
            return {};
        auto data = std::make_unique<QMimeData>();
        for (const QString &field : spec.split(u' ', Qt::SkipEmptyParts)) {
            const QString key = field.section(u'=', 0, 0);
            const QString value = field.section(u'=', 1);
            if (key == QLatin1String("text"))
                data->setText(value);
            else if (key == QLatin1String("url"))
                data->setUrls({QUrl(value)});
            else if (key == QLatin1String("color"))
                data->setColorData(QColor(value));
            else
                data->setData(QStringLiteral("application/x-") + key, value.toUtf8());
        }
        return data;
    };
    const std::unique_ptr<QMimeData> a = make(first);
    const std::unique_ptr<QMimeData> b = make(second);
    QCOMPARE(LvUtils::isMimeDataEqual(a.get(), b.get()), equal);
}

void TestLvUtils::extendWritePermission()
{
    const QString missing = m_dir.filePath(QStringLiteral("missing"));
    QVERIFY(!LvUtils::extendWritePermission(missing));
    QVERIFY(!QFile::exists(missing));

    const QString path = m_dir.filePath(QStringLiteral("installed.so"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadUser
        | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(path, readOnly));

    QVERIFY(LvUtils::extendWritePermission(path));
    const QFileDevice::Permissions now = QFile::permissions(path);
    QVERIFY(now.testFlag(QFileDevice::WriteOwner));
    QVERIFY(!now.testFlag(QFileDevice::WriteGroup));
    QVERIFY(!now.testFlag(QFileDevice::WriteOther));
    QCOMPARE(now & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser), readOnly);
    // Removing it, which is what the permission is for, works.
    QVERIFY(QFile::remove(path));
}

QTEST_MAIN(TestLvUtils)
#include "tst_lvutils.moc"
