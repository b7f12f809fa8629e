// resources/macdiscover.tmp as the tool may leave it: the stale-file rule keeps exactly the
// answers that begin with "00", and an adapter answer names a MAC of 12 hexadecimal digits and an
// adapter the table has room for; the local GET written for it is a well-formed request.

#include "FuzzSupport.h"
#include "bridge/OutputReaders.h"
#include "bridge/RequestFile.h"
#include "state/AppState.h"

using namespace OutputReaders;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const AppFolder& folder = fuzz::scratchFolder();
    const QString file = folder.resource(QStringLiteral("macdiscover.tmp"));
    fuzz::writeFile(file, input);

    const MacDiscoverAnswer before = readMacDiscover(folder);
    FUZZ_CHECK(before.kind != MacDiscoverAnswer::Kind::Missing, "a present answer read as missing");
    if (before.kind == MacDiscoverAnswer::Kind::Adapter) {
        FUZZ_CHECK(isValidMacString(before.mac), "adapter MAC %s", fuzz::printable(before.mac).constData());
        FUZZ_CHECK(input.startsWith(before.mac), "MAC not taken from the first line");
        FUZZ_CHECK(before.adapterIndex >= 0 && before.adapterIndex < AppState::kAdapterCount,
                   "adapter index %d", before.adapterIndex);
        AppState state;
        FUZZ_CHECK(state.setCurrentAdapter(before.adapterIndex), "index %d refused", before.adapterIndex);
        state.current().mac = before.mac;
        fuzz::CountingPrompter prompter;
        FUZZ_CHECK(RequestFile::writeLocalGet(folder, state.current().mac.view(), prompter),
                   "local GET refused");
        fuzz::checkRequestFile(folder.resource(QStringLiteral("get.cfg")));
    }
    if (input == "E\n" || input.startsWith("E\n"))
        FUZZ_CHECK(before.kind == MacDiscoverAnswer::Kind::NoAdapter, "\"E\" read as an adapter");

    applyStaleFileRule(folder);
    const bool kept = QFile::exists(file);
    FUZZ_CHECK(kept == input.startsWith("00"), "stale-file rule %s an answer beginning %s",
               kept ? "kept" : "deleted",
               fuzz::printable(input.first(qMin<qsizetype>(input.size(), 4))).constData());
    if (kept) {
        const MacDiscoverAnswer after = readMacDiscover(folder);
        FUZZ_CHECK(after.kind == before.kind && after.mac == before.mac &&
                       after.adapterIndex == before.adapterIndex,
                   "a kept answer reads differently");
    }
    return 0;
}
