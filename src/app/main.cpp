#include "app/mainform.h"
#include "platform/singleinstance.h"
#include "shared/palette.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

int main(int argc, char *argv[])
{
    // Held for the whole run and never examined: a second instance runs like the first.
    const ProgramLock lock("TOVACHAT");
    Q_INIT_RESOURCE(icons);
    // Qt's X11 backing store flushes a paint through shared memory (MIT-SHM) with a round trip to
    // the X server after each one, which wakes the idle program every second for the status
    // bar's clock; through the X socket a flush needs no answer. A user's own setting wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    // The connection file on the command line is named from the folder the program was started
    // in: it is read from there, though the program's own folder becomes the current one.
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    for (QString &argument : arguments)
        if (!argument.isEmpty())
            argument = QDir::current().absoluteFilePath(argument);
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    // The name identifies the program to the desktop (window class, lock file). No display name is
    // set: Qt would append it to every window's title. The main window's own title shows the
    // connection's state (TMainForm::UpdateTitle).
    QApplication::setApplicationName(QStringLiteral("tovachat"));
    QIcon icon;
    for (const char *size : {"16", "24", "32", "64"})
        icon.addFile(QStringLiteral(":/icons/%1/tova.png").arg(QLatin1String(size)));
    QApplication::setWindowIcon(icon);
    FormatCodeRegex(); // compiled once, before the first line is filtered

    int result;
    {
        // Freed before the application object: chat windows first, then the settings store.
        TMainForm window(arguments);
        window.Connection.HookApplicationActivation();
        window.show();
        result = app.exec();
    }
    return result;
}
