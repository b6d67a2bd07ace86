#pragma once

#include "torvel_export.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>

#include <memory>

class XQmlExpressionPrivate;

// XQmlExpression: evaluates a QML expression given as text, with a chosen scope object, in the
// QML context of its own document, and publishes the result as `value`, which follows the values
// the expression reads. Bound when the engine completes it; every change of scope or text binds
// anew and evaluates at once. A failed evaluation gives an invalid value; with ignoreError false
// its text goes to `error` and to the log. Without a QML context (outside any engine) nothing is
// evaluated and the value stays invalid. Main thread.
class TORVEL_EXPORT XQmlExpression : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QObject *scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QString expression READ expression WRITE setExpression NOTIFY expressionChanged)
    Q_PROPERTY(bool ignoreError READ ignoreError WRITE setIgnoreError NOTIFY ignoreErrorChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)

public:
    explicit XQmlExpression(QObject *parent = nullptr);
    ~XQmlExpression() override;

    QObject *scope() const;
    void setScope(QObject *scope);
    QString expression() const;
    void setExpression(const QString &expression);
    bool ignoreError() const;
    // Takes effect at the next evaluation.
    void setIgnoreError(bool ignoreError);
    QString error() const;
    QVariant value() const;

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void scopeChanged();
    void expressionChanged();
    void ignoreErrorChanged();
    void errorChanged();
    void valueChanged();

private:
    void bind();
    void unbind();
    void handleValueChanged();
    void setValue(const QVariant &value);
    void setError(const QString &error);

    std::unique_ptr<XQmlExpressionPrivate> const d;
};
