// Brings the framework up as the program does, makes the account object and prints what it read,
// one "name=value" a line, then how many requests had been sent by then.
#include "lvauth.h"
#include "lvstartup.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xnetworkcontext.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QTextStream>

#include <atomic>

namespace {

std::atomic<int> requests{0};
QtMessageHandler previous = nullptr;

void count(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(u"[REQUEST]"))
        ++requests;
    if (previous)
        previous(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    previous = qInstallMessageHandler(&count);
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();

    const LvAuth *auth = LvAuth::instance();
    QTextStream out(stdout);
    out << "state=" << QMetaEnum::fromType<LvAuth::LoginState>().valueToKey(auth->loginState())
        << '\n';
    out << "type=" << QMetaEnum::fromType<LvAuth::LoginType>().valueToKey(auth->loginType())
        << '\n';
    out << "userId=" << auth->userId() << '\n';
    out << "userName=" << auth->userName() << '\n';
    out << "userEmail=" << auth->userEmail() << '\n';
    out << "memberId=" << auth->memberId() << '\n';
    // Whatever had been handed to the network thread by now has been logged after this.
    XNetworkContext::instance()->dispatch()->sync(nullptr, {});
    out << "requests=" << requests.load() << '\n';
    return 0;
}
