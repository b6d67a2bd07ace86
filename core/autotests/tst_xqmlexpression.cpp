/*
 * Plays XQmlExpression through a small QML document and checks its value, its error text, what it
 * logs and the order of its change signals. A table row holds a script of operations that is run
 * against a freshly built root, while handlers append to one shared list that is compared as a
 * whole afterwards. Two separate tests look at the states outside that scheme: a component not yet
 * completed, and no QML engine at all. The fixture imports the type that initTestCase() registers,
 * so no fixture can be built before that.
 */
#include "logcapture.h"
#include "xqmlexpression.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

namespace {

// With n at 1 the expression starts at 2, the value the tests take as their baseline. The other
// item has m but no n, so an expression that reads both shows where each name comes from: m from
// the scope object, n from the root of the document.
const auto fixture = QByteArrayLiteral(R"(import QtQuick
import TorvelTest
Item {
    id: root
    property int n: 1
    property Item other: Item { property int m: 5 }
    property Expression expr: Expression { scope: root; expression: "n * 2" }
})");

QString describe(const QVariant &value)
{
    // An invalid variant would turn into an empty string, just like a valid empty one; the word
    // keeps the two apart in the expected lists.
    return value.isValid() ? value.toString() : QStringLiteral("invalid");
}

} // namespace

class TestXQmlExpression : public QObject
{
    Q_OBJECT

private:
    QQmlEngine m_engine;

    // Builds and completes the fixture in one go, so the expression has its value on return. On
    // failure the result is null and the QML errors are in the log; callers have to check it.
    std::unique_ptr<QObject> create()
    {
        QQmlComponent component(&m_engine);
        component.setData(fixture, QUrl());
        std::unique_ptr<QObject> root(component.create());
        if (!root)
            qWarning() << component.errorString();
        return root;
    }

private Q_SLOTS:
    void initTestCase() { qmlRegisterType<XQmlExpression>("TorvelTest", 1, 0, "Expression"); }

    void valueOnlyAfterCompletion()
    {
        QQmlComponent component(&m_engine);
        component.setData(fixture, QUrl());
        // beginCreate() stops before the objects are completed, which opens a window where the
        // text is set and no value exists. completeCreate() has to follow on the same component.
        std::unique_ptr<QObject> root(component.beginCreate(m_engine.rootContext()));
        QVERIFY(root);
        auto *expr = root->property("expr").value<XQmlExpression *>();
        QVERIFY(expr);
        QCOMPARE(expr->expression(), QStringLiteral("n * 2"));
        QVERIFY(!expr->value().isValid());
        component.completeCreate();
        QCOMPARE(expr->value(), QVariant(2));
        QCOMPARE(expr->error(), QString());
    }

    void changes_data()
    {
        // hasError describes the state at the end, warned the whole run. They differ when a later
        // evaluation succeeds: the error is empty again, yet one warning was logged.
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("signalsSeen");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("hasError");
        QTest::addColumn<bool>("warned");

        const auto list = [](const char *text) {
            // Nothing is trimmed, so "text " stays an operation with an empty argument. The comma
            // separates operations, hence no expression in a script may contain one.
            return QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
        };

        // n goes from 1 to 2 and gives 4, the second "n 2" changes nothing, and 3 gives 6.
        QTest::newRow("follows its scope, once per distinct result")
            << list("n 2,n 2,n 3") << list("value 4,value 6") << "6" << false << false;
        // The order counts: the text's own signal, then the value, then the error.
        QTest::newRow("throw with ignoreError false")
            << list("ignore false,text missing.x")
            << list("ignoreError,expression,value invalid,error set") << "invalid" << true << true;
        QTest::newRow("a good run empties the error")
            << list("ignore false,text missing.x,text n + 1")
            << list("ignoreError,expression,value invalid,error set,expression,value 2,"
                    "error empty")
            << "2" << false << true;
        QTest::newRow("throw ignored") << list("text missing.x") << list("expression,value invalid")
                                       << "invalid" << false << false;
        QTest::newRow("ignoreError alone evaluates nothing")
            << list("text missing.x,ignore false") << list("expression,value invalid,ignoreError")
            << "invalid" << false << false;
        QTest::newRow("empty text keeps the error")
            << list("ignore false,text missing.x,text ")
            << list("ignoreError,expression,value invalid,error set,expression") << "invalid"
            << true << true;
        QTest::newRow("same text or scope emits nothing")
            << list("text n * 2,scope root") << QStringList() << "2" << false << false;
        // Changing the scope emits no value, as n * 2 is still 2. Then m + n is 5 from the other
        // item plus 1 from the root.
        QTest::newRow("other scope, names of the document still resolve")
            << list("scope other,text m + n") << list("scope,expression,value 6") << "6" << false
            << false;
        QTest::newRow("no scope") << list("scope none") << list("scope,value invalid") << "invalid"
                                  << false << false;
        QTest::newRow("destroyed scope keeps the value")
            << list("scope other,text m,destroy other") << list("scope,expression,value 5") << "5"
            << false << false;
        QTest::newRow("destroyed scope, next evaluation")
            << list("scope other,text m,destroy other,text m + 1")
            << list("scope,expression,value 5,expression,value invalid") << "invalid" << false
            << false;
    }

    void changes()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, value);
        QFETCH(bool, hasError);
        QFETCH(bool, warned);

        std::unique_ptr<QObject> root = create();
        QVERIFY(root);
        auto *expr = root->property("expr").value<XQmlExpression *>();
        QVERIFY(expr);
        QCOMPARE(expr->value(), QVariant(2));

        // Shared with the handlers, which the expression may call until it goes with the root.
        const auto seen = std::make_shared<QStringList>();
        // Connected after the baseline check, so signals from creation are not in the list.
        connect(expr, &XQmlExpression::scopeChanged, this,
            [seen] { *seen << QStringLiteral("scope"); });
        connect(expr, &XQmlExpression::expressionChanged, this,
            [seen] { *seen << QStringLiteral("expression"); });
        connect(expr, &XQmlExpression::ignoreErrorChanged, this,
            [seen] { *seen << QStringLiteral("ignoreError"); });
        // The handler reads the state back while the signal is being delivered, so it also checks
        // that error() is up to date by then.
        connect(expr, &XQmlExpression::errorChanged, this, [seen, expr] {
            *seen << (expr->error().isEmpty() ? QStringLiteral("error empty")
                                              : QStringLiteral("error set"));
        });
        connect(expr, &XQmlExpression::valueChanged, this,
            [seen, expr] { *seen << QLatin1String("value ") + describe(expr->value()); });

        LogCapture capture(QtWarningMsg);
        for (const QString &operation : std::as_const(script)) {
            const QString verb = operation.section(QLatin1Char(' '), 0, 0);
            // Everything after the first blank belongs to the argument: "text m + n" gives "m +
            // n".
            const QString argument = operation.section(QLatin1Char(' '), 1);
            if (verb == QLatin1String("n")) {
                root->setProperty("n", argument.toInt());
            } else if (verb == QLatin1String("text")) {
                expr->setExpression(argument);
            } else if (verb == QLatin1String("ignore")) {
                expr->setIgnoreError(argument == QLatin1String("true"));
            } else if (verb == QLatin1String("scope")) {
                expr->setScope(argument == QLatin1String("none") ? nullptr
                        : argument == QLatin1String("root")
                        ? root.get()
                        : root->property("other").value<QObject *>());
            } else if (verb == QLatin1String("destroy")) {
                // A direct delete, so the next operation already meets a scope that is gone.
                delete root->property("other").value<QObject *>();
            } else {
                QFAIL(qPrintable(operation));
            }
        }

        // Comparing the whole list makes a surplus or misplaced signal fail just like a missing
        // one.
        QTEST(*seen, "signalsSeen");
        QCOMPARE(describe(expr->value()), value);
        QCOMPARE(!expr->error().isEmpty(), hasError);
        if (hasError)
            QVERIFY2(
                expr->error().contains(QLatin1String("ReferenceError")), qPrintable(expr->error()));
        if (warned) {
            // value(0) gives an empty string when nothing was logged, so the check below fails
            // with a message instead of reading past the end.
            const QString first = LogCapture::messages().value(0);
            QVERIFY2(first.startsWith(QLatin1String("[FAIL] evaluate: \"missing.x\" error: \"")),
                qPrintable(first));
            QVERIFY2(first.contains(QLatin1String("ReferenceError")), qPrintable(first));
            QCOMPARE(LogCapture::messages().size(), 1);
        } else {
            QCOMPARE(LogCapture::messages(), QStringList());
        }
    }

    // Calls the parser hooks by hand, as the engine would. The scope does have an objectName, so
    // the invalid value comes from the absent engine and not from an unknown name, and it counts
    // as no error.
    void outsideAnyEngine()
    {
        QObject scope;
        scope.setObjectName(QStringLiteral("plain"));
        XQmlExpression expr;
        expr.setScope(&scope);
        expr.setExpression(QStringLiteral("objectName"));
        expr.classBegin();
        expr.componentComplete();
        QVERIFY(!expr.value().isValid());
        QCOMPARE(expr.error(), QString());
    }
};

QTEST_MAIN(TestXQmlExpression)

#include "tst_xqmlexpression.moc"
