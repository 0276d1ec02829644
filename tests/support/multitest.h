#pragma once
// Runs several test objects in one test program. Function names on the command line select
// functions; an object none of whose functions is named is left out (instead of reporting
// "Function not found"). Options such as -v2 go to every object that runs.
#include <QObject>
#include <initializer_list>

int RunTestObjects(std::initializer_list<QObject *> objects, int argc, char *argv[]);
