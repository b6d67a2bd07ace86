#pragma once

#include "monitor_export.h"

#include <QObject>
#include <QString>
#include <QXmlStreamAttributes>

#include <memory>

class VCPNodePrivate;

// One row of a model schema: a colour mode with its VCP code, second code and texts. Made by
// the node factory that MonitorModel is given, then handed its row's attributes once with
// loadExtraValues. Lives on the thread that made it.
class MONITOR_EXPORT VCPNode : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName CONSTANT)

public:
    // A schema switch: "on", "off", or anything else (also absent).
    enum FunctionEnable {
        FunctionOff = 0,
        FunctionOn = 1,
        FunctionUnset = 2,
    };
    Q_ENUM(FunctionEnable)

    // The row's code and second code, then its Type, Name and Category texts.
    VCPNode(QObject *parent, int code, int shCode, const QString &type, const QString &name,
        const QString &category);
    ~VCPNode() override;

    // The row's Name; displayName gives the same.
    QString name() const;
    QString displayName() const;
    QString type() const;
    QString category() const;
    int code() const;
    int SHCode() const;

    // The attributes of the node's schema row; the base keeps nothing more.
    virtual void loadExtraValues(const QXmlStreamAttributes &attributes);

    // "on" -> FunctionOn, "off" -> FunctionOff (exact), anything else -> FunctionUnset.
    static FunctionEnable strToFunctionEnable(const QString &text);

private:
    Q_DISABLE_COPY_MOVE(VCPNode)
    std::unique_ptr<VCPNodePrivate> const d;
};
