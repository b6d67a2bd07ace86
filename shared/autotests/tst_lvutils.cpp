/*
 * Tests two helpers of LvUtils: className(), which gives the plain name of an object's class, also
 * for types written in QML, and extendWritePermission(), which makes an existing file writable for
 * its owner. The files they need are created in a temporary directory shared by the tests and
 * removed with the test object.
 */
#include "lvutils.h"

#include <QFile>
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
    void classNameOfQmlType();
    void extendWritePermission();

private:
    QQmlEngine m_engine;
    QTemporaryDir m_dir;
};

void TestLvUtils::initTestCase()
{
    // A failure here makes Qt Test skip the other tests, which could not create their files.
    QVERIFY(m_dir.isValid());
}

void TestLvUtils::classNameOfQmlType()
{
    // The file's base name becomes the QML type's name, so it must match the name expected below.
    QFile file(m_dir.filePath(QStringLiteral("LvVolumeWidget.qml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("import QtQml\nQtObject { property int level: 3 }\n");
    file.close();

    // A local file is loaded at once, so create() can follow without waiting for the component's
    // status.
    QQmlComponent component(&m_engine, QUrl::fromLocalFile(file.fileName()));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    // Makes sure that the engine really added its suffix; without one the next comparison would
    // prove nothing about removing it.
    QVERIFY(QByteArray(object->metaObject()->className()).contains("_QMLTYPE_"));
    QCOMPARE(LvUtils::className(object.get()), QStringLiteral("LvVolumeWidget"));

    QObject plain;
    QCOMPARE(LvUtils::className(&plain), QStringLiteral("QObject"));
    QCOMPARE(LvUtils::className(nullptr), QString());
}

void TestLvUtils::extendWritePermission()
{
    const QString missing = m_dir.filePath(QStringLiteral("missing"));
    // A path without a file is reported as failure, and the call must not create the file.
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
    // The User flags speak of the user running the test and may change together with the owner's,
    // so both write flags are masked out. The read permissions must be unchanged.
    QCOMPARE(now & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser), readOnly);
    // Removing it, which is what the permission is for, works.
    QVERIFY(QFile::remove(path));
}

QTEST_MAIN(TestLvUtils)
#include "tst_lvutils.moc"
