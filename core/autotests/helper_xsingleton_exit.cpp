// Makes singletons in a real application object, destroys it and prints what happened, so the
// test can check the clean-up order that only the application object's destructor shows.
#include "xs.h"

#include <QCoreApplication>
#include <QObject>

#include <cstdio>
#include <memory>

namespace {

void say(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

int firstMade = 0;

} // namespace

class First : public QObject
{
public:
    explicit First(QObject *parent) : QObject(parent) { ++firstMade; }
    ~First() override { say("deleted First"); }
};

class Second : public QObject
{
public:
    explicit Second(QObject *parent) : QObject(parent) { }
    ~Second() override { say("deleted Second"); }
};

class Plain
{
public:
    virtual ~Plain() { say("deleted Plain"); }
};

XS_DEFINE_SINGLETON(First)
XS_DEFINE_SINGLETON(Second)
XS_DEFINE_SINGLETON(Plain)

int main(int argc, char **argv)
{
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    XS::singleton<First>();
    XS::singleton<Plain>();
    XS::singleton<Second>();
    say("made");
    application.reset();
    say("application destroyed");
    if (!XS::SingletonData<First>::_instance && !XS::SingletonData<Plain>::_instance
        && !XS::SingletonData<Second>::_instance)
        say("pointers reset");

    application = std::make_unique<QCoreApplication>(argc, argv);
    First *again = XS::singleton<First>();
    if (again && firstMade == 2)
        say("made anew");
    application.reset();
    return 0;
}
