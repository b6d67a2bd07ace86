/*
 * Hands the arguments and main QML URL to LvStartup, returning its result.
 */
#include "lvstartup.h"

int main(int argc, char **argv)
{
    return LvStartup::run(argc, argv, LvStartup::mainQmlUrl());
}
