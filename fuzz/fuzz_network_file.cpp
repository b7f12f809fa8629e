// The stand-in tools' network file and request reader on any bytes: the JSON reader accepts nothing
// that Qt's rejects, what it writes reads back the same and is written the same again, and a network it
// loads answers requests without faults. The same bytes as a request file parse or give a reason.

#include "FuzzSupport.h"
#include "Json.h"
#include "Network.h"
#include "Request.h"
#include "ToolSupport.h"

#include <QJsonDocument>

#include <string>
#include <string_view>

// Runs the same bytes through three readers in turn: as a request, as plain JSON and as a network.
// A rejection by the JSON or network reader ends the run normally; only a missing reason or a
// broken rule aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string error;
    const auto request = plcsim::parseRequest(input, &error);
    FUZZ_CHECK(request.has_value() || !error.empty(), "a refused request gives no reason");
    if (request)
        FUZZ_CHECK(plcsim::Network::isMac(request->mac), "request MAC %s", request->mac.c_str());

    const auto doc = plcsim::json::parse(input, &error);
    QJsonParseError qtError;
    // The comparison goes one way: this reader may refuse what Qt accepts, so Qt's verdict counts
    // only once the document has been accepted here.
    QJsonDocument::fromJson(QByteArray(input.data(), static_cast<qsizetype>(input.size())), &qtError);
    if (!doc) {
        FUZZ_CHECK(!error.empty(), "a rejected document gives no reason");
        return 0;
    }
    FUZZ_CHECK(qtError.error == QJsonParseError::NoError, "accepted what Qt rejects (%s)",
               qPrintable(qtError.errorString()));
    // Written text must be a fixed point: parsing it gives an equal document, and writing that
    // gives the same characters.
    const std::string written = plcsim::json::write(*doc);
    const auto again = plcsim::json::parse(written, &error);
    FUZZ_CHECK(again.has_value(), "cannot read what it wrote: %s", error.c_str());
    FUZZ_CHECK(*again == *doc, "what it wrote reads back differently");
    FUZZ_CHECK(plcsim::json::write(*again) == written, "writing again gives other text");
    QJsonDocument::fromJson(QByteArray::fromStdString(written), &qtError);
    FUZZ_CHECK(qtError.error == QJsonParseError::NoError, "Qt cannot read what it wrote (%s)",
               qPrintable(qtError.errorString()));

    // Valid JSON need not describe a network, so a refusal here is an ordinary end.
    auto network = plcsim::Network::fromJson(input, &error);
    if (!network)
        return 0;
    // One fixed time for all calls, which keeps runs repeatable.
    const std::int64_t now = 1000;
    std::string why;
    const std::string local = network->deviceBehindAdapter(network->localAdapter(), now, &why);
    FUZZ_CHECK(!local.empty() || !why.empty(), "no local device and no reason");
    int asked = 0;
    for (const std::string& mac : network->macs()) {
        // Stops at the ninth MAC, so at most eight devices are exercised and a large network
        // cannot make a single input slow.
        if (++asked > 8)
            break;
        // The answer is not used; the call only has to return.
        network->reaches(mac, now);
        const plcsim::KeyValues dump = network->dump(mac, now);
        FUZZ_CHECK(dump.size() == 33 && dump.front().first == "MAC_ADDR", "dump of %zu lines", dump.size());
        plcsim::responseText("INFO", dump);
        bool changed = false;
        const auto values =
            network->get(mac, {"FLUP_STATUS", "PLC_CONNECTION_MAC_ADDR", "VER"}, now, &error, &changed);
        // Tests the pointer-like result before using it, then expects one value per key asked for.
        FUZZ_CHECK(values && values->size() == 3, "a GET of known keys failed: %s", error.c_str());
        std::string status;
        // The device may refuse these values, so the result is ignored. What matters is the state
        // left behind, which the reload after the loop tests.
        network->post(mac,
                      {{"CUSTOM_0_CLASS_PRIO_7", "5"},
                       {"NOTCH_FALL_DEPTH", "9"},
                       {"NOTCH_POST_OK", "Ok"},
                       {"FLUP_L2_OK", "Ok"},
                       {"HW_RESET_OK", "Ok"}},
                      now, &status, &error);
        network->startFlashing(mac, "v");
    }
    // Serialises after the posts and the started flashing, so changed devices must also be saved
    // in a form fromJson accepts.
    const auto reloaded = plcsim::Network::fromJson(network->toJson(), &error);
    FUZZ_CHECK(reloaded.has_value(), "a changed network does not load again: %s", error.c_str());
    return 0;
}
