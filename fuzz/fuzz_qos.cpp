// The QoS rule read from any parameter dump: decoding shows no message, gives the same rule when
// read again, and keeps port items to 16-bit ports; the rule sent back is a well-formed request,
// and once a simulated device has taken it, its dump decodes to the same rule.

#include "FuzzSupport.h"
#include "Network.h"
#include "Request.h"
#include "ToolSupport.h"
#include "qos/QosEncoding.h"
#include "state/AppState.h"

namespace {

const QByteArray kMac = "00B052A1C001";
const std::string kDeviceMac = kMac.toStdString();

bool sendable(const QosCriteria& c)
{
    const auto k0 = static_cast<int>(c[0].kind);
    const bool first = (k0 >= 0 && k0 <= 9) || c[0].kind == QosRuleKind::NoCriterion;
    return first && (c[1].kind == QosRuleKind::NoCriterion || c[1].kind == QosRuleKind::Dscp);
}

// Both requests of the rule through a simulated device, then its dump decoded onto `into`.
// False when the device refuses a value (priorities outside 0..7, say).
bool throughDevice(const QosCriteria& rule, QosCriteria& into)
{
    const AppFolder& folder = fuzz::scratchFolder();
    fuzz::CountingPrompter prompter;
    AppState state;
    auto network = plcsim::Network::fromJson(
        R"({"adapters":[{"index":0}],"localAdapter":0,"localDevice":"00B052A1C001",
            "devices":[{"mac":"00B052A1C001"}],"links":[]})",
        nullptr);
    FUZZ_CHECK(network.has_value(), "the one-device network does not load");
    for (int n = 0; n < 2; ++n) {
        const auto written = WriteQosRequest(folder, state, kMac, rule, n, true, prompter);
        FUZZ_CHECK(written.has_value(), "QoS request for criterion %d not written", n);
        fuzz::checkRequestFile(folder.path(*written));
        std::string error;
        const QByteArray text = fuzz::readFile(folder.path(*written));
        const auto request = plcsim::parseRequest(
            std::string_view(text.constData(), static_cast<size_t>(text.size())), &error);
        FUZZ_CHECK(request.has_value(), "the device cannot read the request: %s", error.c_str());
        std::string status;
        if (!network->post(kDeviceMac, request->lines, 0, &status, &error))
            return false;
    }
    const QString dump = folder.path(QStringLiteral("dump.tmp"));
    fuzz::writeFile(dump,
                    QByteArray::fromStdString(plcsim::responseText("INFO", network->dump(kDeviceMac, 0))));
    DecodeQosCriteria(dump, into, prompter);
    FUZZ_CHECK(prompter.count == 0, "decoding the device's dump showed a message");
    return true;
}

QByteArray describe(const QosCriterion& c)
{
    QByteArray t = "kind " + QByteArray::number(static_cast<int>(c.kind));
    for (const QosItem& i : c.items)
        t += " [" + QByteArray::number(i.enabled) + " " + QByteArray::number(i.pattern) + " " +
             QByteArray::number(i.priority) + "]";
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const AppFolder& folder = fuzz::scratchFolder();
    const QString dump = folder.path(QStringLiteral("ihcp_client.tmp"));
    fuzz::writeFile(dump, input);
    fuzz::CountingPrompter prompter;

    QosCriteria decoded{};
    DecodeQosCriteria(dump, decoded, prompter);
    FUZZ_CHECK(prompter.count == 0, "decoding a readable dump showed %d messages", prompter.count);
    QosCriteria again = decoded;
    DecodeQosCriteria(dump, again, prompter);
    FUZZ_CHECK(again == decoded, "a second decoding differs: %s", describe(again[0]).constData());

    for (const QosCriterion& c : decoded) {
        const auto k = static_cast<int>(c.kind);
        FUZZ_CHECK(k >= 0 && k <= 11, "kind %d", k);
        for (const QosItem& item : c.items)
            FUZZ_CHECK(item.pattern >= 0 && item.pattern <= 0xffff &&
                           item.enabled == (item.pattern != 0 ? 1 : 0),
                       "item %s", describe(c).constData());
    }

    // The rules a page can send from what was read: criterion 0's with criterion 1 off, and DSCP.
    QosCriteria first = decoded;
    first[1] = QosCriterion{QosRuleKind::NoCriterion, {}};
    QosCriteria dscp = decoded;
    dscp[0] = QosCriterion{QosRuleKind::NoCriterion, {}};
    const QosCriteria rules[] = {first, dscp};
    for (int r = 0; r < 2; ++r) {
        const QosCriteria& rule = rules[r];
        if (!sendable(rule) || (r == 1 && decoded[1].kind != QosRuleKind::Dscp))
            continue;
        QosCriteria back = rule;
        if (!throughDevice(rule, back))
            continue;
        FUZZ_CHECK(back == rule, "sent %s / %s, the device gives back %s / %s", describe(rule[0]).constData(),
                   describe(rule[1]).constData(), describe(back[0]).constData(),
                   describe(back[1]).constData());
    }
    return 0;
}
