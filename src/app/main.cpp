#include "ProductSettings.h"
#include "app/CUtilityApp.h"
#include "bridge/ToolRunner.h"
#include "bridge/UiPrompter.h"
#include "bridge/UiWaitCursor.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProductSettings::kVersionText));

    UiPrompter prompter;
    UiWaitCursor waitCursor;
    ToolRunner::setWaitObserver(&waitCursor);

    // The application folder is the folder the program is started in.
    CUtilityApp utility(AppFolder(QDir::currentPath()), prompter);
    utility.run();

    ToolRunner::setWaitObserver(nullptr);
    return 0;
}
