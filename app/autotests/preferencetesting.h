#pragma once

// The check of a stored preference that QML sets through a property: the value, one change
// signal, the value under its key in the settings, the log line, and nothing on the same value
// again.

#include "logcapture.h"

#include <QByteArray>
#include <QMetaProperty>
#include <QObject>
#include <QSettings>
#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <QVariant>

namespace PreferenceTesting {

// The columns check() reads: the property, the value set, the settings key, what is stored
// there (invalid: nothing) and the log line expected (empty: no line starting with the tag).
inline void addColumns()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("logLine");
}

// `setterTag` starts the log lines of the object's setters, "[LvContext] set" for instance.
inline void check(QObject *object, const QString &setterTag)
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, logLine);

    const QMetaObject *meta = object->metaObject();
    const QMetaProperty metaProperty = meta->property(meta->indexOfProperty(property.constData()));
    QVERIFY(metaProperty.isWritable());
    QSignalSpy changed(object, QByteArray('2' + metaProperty.notifySignal().methodSignature()));
    QVERIFY(changed.isValid());
    QVERIFY(object->property(property.constData()) != value);
    LogCapture::clear();

    QVERIFY(object->setProperty(property.constData(), value));
    QCOMPARE(object->property(property.constData()), value);
    QCOMPARE(changed.count(), 1);
    const QVariant inSettings = QSettings().value(key);
    QCOMPARE(inSettings, stored);
    QCOMPARE(inSettings.metaType(), stored.metaType());
    if (!logLine.isEmpty())
        QCOMPARE(LogCapture::count(logLine), 1);
    const int lines = LogCapture::count(setterTag);
    if (logLine.isEmpty())
        QCOMPARE(lines, 0);

    // The same value again: nothing.
    QVERIFY(object->setProperty(property.constData(), value));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(LogCapture::count(setterTag), lines);
}

} // namespace PreferenceTesting
