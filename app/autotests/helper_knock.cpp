// Connects to a local socket, writes the message given as the second argument and waits for the
// other end to close the connection. Exit codes: 0 closed by the other end, 3 no connection,
// 4 not closed within 30 s.
#include <QCoreApplication>
#include <QLocalSocket>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 3)
        return 2;
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(argv[1]));
    if (!socket.waitForConnected(30000))
        return 3;
    socket.write(argv[2]);
    socket.waitForBytesWritten(30000);
    if (socket.state() != QLocalSocket::UnconnectedState && !socket.waitForDisconnected(30000))
        return 4;
    return 0;
}
