/*
 * Keeps one QQmlExpression bound to the current scope and text and copies its result into value. A
 * setter drops the old binding, stores the new input, emits its signal and binds again; before
 * componentComplete both unbind and bind do nothing, so properties set by the declaration lead to
 * a single first evaluation. All results pass through handleValueChanged, whether they come from
 * bind or from a later change.
 */
#include "xqmlexpression.h"

#include "xqml.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlExpression>

class XQmlExpressionPrivate
{
public:
    // Guarded, as the scope is not owned and may be destroyed while the expression is bound.
    QPointer<QObject> scope;
    QQmlExpression *bound = nullptr; // a child, only while bound
    QString text;
    QString error;
    QVariant value;
    bool ignoreError = true;
    bool completed = false;
};

XQmlExpression::XQmlExpression(QObject *parent)
    : QObject(parent), d(std::make_unique<XQmlExpressionPrivate>())
{ }

XQmlExpression::~XQmlExpression() = default;

QObject *XQmlExpression::scope() const
{
    return d->scope;
}

void XQmlExpression::setScope(QObject *scope)
{
    if (d->scope == scope)
        return;
    unbind();
    d->scope = scope;
    // Emitted before bind, so a handler that reads value here still gets the result for the old
    // scope.
    Q_EMIT scopeChanged();
    bind();
}

QString XQmlExpression::expression() const
{
    return d->text;
}

void XQmlExpression::setExpression(const QString &expression)
{
    if (d->text == expression)
        return;
    unbind();
    d->text = expression;
    Q_EMIT expressionChanged();
    bind();
}

bool XQmlExpression::ignoreError() const
{
    return d->ignoreError;
}

void XQmlExpression::setIgnoreError(bool ignoreError)
{
    if (d->ignoreError == ignoreError)
        return;
    d->ignoreError = ignoreError;
    Q_EMIT ignoreErrorChanged();
}

QString XQmlExpression::error() const
{
    return d->error;
}

QVariant XQmlExpression::value() const
{
    return d->value;
}

void XQmlExpression::classBegin() { }

void XQmlExpression::componentComplete()
{
    d->completed = true;
    bind();
}

void XQmlExpression::bind()
{
    if (!d->completed)
        return;
    QQmlContext *context = XQml::context(this);
    // Without scope, text or context there is nothing to bind; value turns invalid instead of
    // keeping the last result.
    if (!d->scope || d->text.isEmpty() || !context) {
        setValue(QVariant());
        return;
    }
    d->bound = new QQmlExpression(context, d->scope, d->text, this);
    d->bound->setNotifyOnValueChanged(true);
    connect(d->bound, &QQmlExpression::valueChanged, this, &XQmlExpression::handleValueChanged);
    // The first evaluation has to be made here: QQmlExpression reports changes only after it has
    // been evaluated once.
    handleValueChanged();
}

void XQmlExpression::unbind()
{
    if (!d->completed)
        return;
    delete d->bound;
    d->bound = nullptr;
}

void XQmlExpression::handleValueChanged()
{
    if (!d->bound || !d->scope) {
        setValue(QVariant());
        return;
    }
    // Clears an earlier failure, so that hasError speaks of this evaluation alone.
    d->bound->clearError();
    const QVariant result = d->bound->evaluate();
    const bool failed = d->bound->hasError();
    setValue(failed ? QVariant() : result);
    if (d->ignoreError || !failed) {
        setError(QString());
        return;
    }
    const QString text = d->bound->error().toString();
    QMessageLogger("XQmlExpression", 122, Q_FUNC_INFO).warning()
        << "[FAIL] evaluate:" << d->text << "error:" << text;
    setError(text);
}

void XQmlExpression::setValue(const QVariant &value)
{
    // An equal result is dropped silently, so a re-evaluation that gives the same value emits
    // nothing.
    if (d->value == value)
        return;
    d->value = value;
    Q_EMIT valueChanged();
}

void XQmlExpression::setError(const QString &error)
{
    if (d->error == error)
        return;
    d->error = error;
    Q_EMIT errorChanged();
}
