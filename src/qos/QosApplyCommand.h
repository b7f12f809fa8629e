#pragma once
// Sends one QoS rule to every device seen in the latest discovery, then to the local device,
// and tells the user which devices took it.

#include "qos/QosRule.h"

#include <QStringList>

struct AppContext;

class QosApplyCommand
{
public:
    enum class Outcome
    {
        NotReady, // the local device has not been read yet: nothing happened
        Refused,  // a port failed the check; its message was shown, nothing sent
        Applied,  // every target answered
        PartlyApplied
    };

    struct Result
    {
        Outcome outcome = Outcome::NotReady;
        QStringList failed;         // names of the devices that did not take the setting
        int failingItem = -1;       // Refused: the item (0..5) whose pattern edit takes the focus
        std::array<int, 6> ports{}; // the port values the check found
    };

    explicit QosApplyCommand(AppContext& ctx) : m_ctx(ctx) {}

    static QString successText();

    // Checks the ports of a port rule, stores the criteria in the current adapter's entry, sends
    // them and shows the outcome. patterns are the six pattern texts, Item 1 first.
    Result apply(QosPageValues values, const std::array<QString, 6>& patterns);

private:
    AppContext& m_ctx;
};
