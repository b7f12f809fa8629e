#include "cli/Session.h"

#include "app/InstanceGuard.h"
#include "bridge/StopSignals.h"
#include "cli/Output.h"
#include "discovery/DeviceListRules.h"
#include "firmware/ReferenceFirmware.h"
#include "rates/RateRecorder.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "watch/LinkWatch.h"

Session::Session(const GlobalOptions& options)
    : m_options(options), m_prompter(options.yes), m_life(AppFolder(options.folder), m_prompter),
      m_pass(std::make_unique<HeadlessScan>(m_life.context()))
{
    // A store moved aside, or a pass whose rates could not be kept: said, never silent.
    m_life.rates().setNotifier([](const RateRecorder::Notice& n) { Cli::printErr(n.text); });
}

Session::~Session()
{
    close();
}

int Session::open()
{
    if (!m_life.acquireLock(m_options.waitSeconds * 1000)) {
        if (const int signal = StopSignals::received())
            return StopSignals::exitCode(signal);
        Cli::printErr(InstanceGuard::alreadyRunningText());
        return Cli::Locked;
    }
    m_life.startUp();
    // The Main page's initialisation checks the reference image before the first discovery.
    ReferenceFirmware::checkReferenceImage(m_life.folder(), state(), m_prompter);
    return Cli::Done;
}

int Session::pass()
{
    const HeadlessScan::Result result = m_pass->run(m_rows, m_options.adapter);
    if (result == HeadlessScan::Result::Ok)
        return Cli::Done;
    Cli::printErr(HeadlessScan::messageFor(result));
    switch (result) {
    case HeadlessScan::Result::NoAdapter:
        return Cli::NoAdapter;
    case HeadlessScan::Result::ToolMissing:
        return Cli::ToolsMissing;
    case HeadlessScan::Result::Ok:
    case HeadlessScan::Result::LocalSilent:
        break;
    }
    return Cli::NotTaken;
}

void Session::close()
{
    if (!m_life.started())
        return;
    // What the Main page does as it goes, then the shared shutdown.
    DeviceListRules::stampOnClose(state(), history());
    state().freeDevices();
    m_life.shutDown();
}
