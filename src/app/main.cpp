/*
 * Runs the windowed program: sets up prompts, wait progress and stop handling, then takes
 * CUtilityApp through start-up, the modal window and shut-down. A refused start-up skips the other
 * two, and the exit code is still 0.
 */
#include "ProductSettings.h"
#include "app/CTQ515UI.h"
#include "app/CUtilityApp.h"
#include "app/UiTermination.h"
#include "bridge/ToolRunner.h"
#include "bridge/UiPrompter.h"
#include "bridge/UiWaitProgress.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProductSettings::kVersionText));

    UiPrompter prompter;
    UiWaitProgress waitProgress;
    ToolRunner::setWaitObserver(&waitProgress);
    UiTermination termination;

    // The application folder is the folder the program is started in.
    CUtilityApp utility(AppFolder(QDir::currentPath()), prompter);
    if (utility.startUp()) {
        utility.showMainWindow([&termination](CTQ515UI& window) { termination.setMainWindow(&window); });
        termination.setMainWindow(nullptr);
        utility.shutDown();
    }

    // waitProgress lives on this stack, so it is unregistered before it goes.
    ToolRunner::setWaitObserver(nullptr);
    return 0;
}
