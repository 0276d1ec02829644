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
    QApplication app(argc, argv);
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    QApplication::setApplicationName(QStringLiteral("Tova - not connected"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/64/tova.png")));
    FormatCodeRegex();

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    int result;
    {
        TMainForm window(arguments);
        window.show();
        result = app.exec();
    }
    return result;
}
