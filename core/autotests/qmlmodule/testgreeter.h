#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// A C++ type of the test module, so that the registry holds a meta-object of the module.
class TestGreeter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    using QObject::QObject;
    QString text() const { return tr("greeting"); }
};
