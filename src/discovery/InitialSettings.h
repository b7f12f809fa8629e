#pragma once
// Sends every device that is new to the history its regulation power mask and notch settings,
// started without waiting (the Main page's timer 4).

#include <QByteArray>
#include <QList>

struct AppContext;

class InitialSettings
{
public:
    explicit InitialSettings(AppContext& ctx) : m_ctx(ctx) {}

    // Lines 3 to 9 of the request, after the header.
    static QList<QByteArray> requestLines();

    // One request per device that the history hands out as new; gives how many were handed out.
    // The page starts them without waiting; a program about to exit waits for them (wait true), so
    // no tool is left writing into the folder after it.
    int sendToNewDevices(bool wait = false);

private:
    AppContext& m_ctx;
};
