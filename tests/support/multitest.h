#pragma once
// Runs several test objects in one test program. Function names on the command line select
// functions; an object none of whose functions is named is left out (instead of reporting
// "Function not found"). Options such as -v2 go to every object that runs.
#include <QObject>
#include <QTest>
#include <initializer_list>

int RunTestObjects(std::initializer_list<QObject *> objects, int argc, char *argv[]);

// Runs a test object of each class in turn, each made just before its run and gone after it, so
// none sees another's state; every object gets the whole command line. Returns the failures of
// all runs added up.
template <class TestObject>
int RunOneTestObject(int argc, char *argv[])
{
    TestObject object;
    return QTest::qExec(&object, argc, argv);
}

template <class... TestObjects>
int RunEachTestObject(int argc, char *argv[])
{
    int failures = 0;
    ((failures += RunOneTestObject<TestObjects>(argc, argv)), ...); // in order, left to right
    return failures;
}
