/*
 * Runs each test object with a command line of its own, rebuilt from argv: the program name, every
 * option (those that take a value together with that value), and only the function names the
 * object declares. When names were given and none belongs to the object, it is skipped rather than
 * run. The exit statuses are ORed together.
 */
#include "support/multitest.h"

#include <QMetaMethod>
#include <QTest>
#include <cstring>
#include <vector>

namespace {
// A command-line word that names a test function (possibly with ":data tag").
bool IsFunctionName(const char *arg)
{
    // Any word not starting with '-' counts as a name, including a bare "name:tag".
    return arg[0] != '-';
}

bool HasFunction(const QObject *object, const char *arg)
{
    QByteArray name(arg);
    // For "login:tls" only "login" is looked up.
    const int colon = name.indexOf(':');
    if (colon >= 0)
        name.truncate(colon);
    const QMetaObject *meta = object->metaObject();
    // Starting at methodOffset searches only the methods the object's own class declares, not
    // QObject's such as deleteLater.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).name() == name)
            return true;
    return false;
}
} // namespace

int RunTestObjects(std::initializer_list<QObject *> objects, int argc, char *argv[])
{
    int status = 0;
    for (QObject *object : objects) {
        std::vector<char *> args{argv[0]};
        bool named = false, mine = false;
        for (int i = 1; i < argc; ++i) {
            // Options that take a value keep it with them.
            const bool withValue = !std::strcmp(argv[i], "-o") || !std::strcmp(argv[i], "-maxwarnings")
                || !std::strcmp(argv[i], "-eventdelay") || !std::strcmp(argv[i], "-keydelay")
                || !std::strcmp(argv[i], "-mousedelay");
            // A value option that is the last word has no value to take; it starts with '-', so it
            // is passed on alone.
            if (withValue && i + 1 < argc) {
                args.push_back(argv[i]);
                args.push_back(argv[++i]);
                continue;
            }
            if (IsFunctionName(argv[i])) {
                named = true;
                if (!HasFunction(object, argv[i]))
                    continue;
                mine = true;
            }
            args.push_back(argv[i]);
        }
        // With no names at all, named stays false and the object runs with all the options.
        if (named && !mine)
            continue;
        // ORing makes the result nonzero when any run failed; it is not a count of failures.
        status |= QTest::qExec(object, static_cast<int>(args.size()), args.data());
    }
    return status;
}
