// winl2fwserver.exe stand-in: serves a firmware image to the local device once the device is told to
// fetch it (FLUP_L2_OK), and leaves the result code in winl2fwserver.tmp.
//   winl2fwserver.exe "IMAGE" INDEX

#include "FirmwareImage.h"
#include "NetworkFile.h"
#include "Text.h"
#include "ToolSupport.h"

#include <filesystem>

using namespace plcsim;

namespace {

constexpr const char* kTool = "winl2fwserver.exe";
const std::string kResultFile = "winl2fwserver.tmp";
// The trigger is sent right after the server starts and may be recorded before the server looks.
constexpr std::int64_t kTriggerSlackMs = 3000;

// Writes the code as one line to the result file and turns it into the exit status: "9" leaves "9"
// in the file and returns 1. Only "0" returns 0, and even then a failed write returns 1.
int finish(const std::string& code, const std::string& why = {})
{
    if (!why.empty())
        complain(kTool, why);
    std::string error;
    if (!writeOutput(kResultFile, utf8ToLatin1(code) + '\n', &error)) {
        complain(kTool, error);
        return 1;
    }
    return code == "0" ? 0 : 1;
}

// Strips one surrounding pair of quotes. A lone quote is both front and back, so the length check
// is what leaves it unchanged.
std::string unquoted(std::string path)
{
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    return path;
}

} // namespace

int main(int argc, char* argv[])
{
    // Taken before any other work, because both the trigger window and its timeout are measured
    // from here.
    const std::int64_t started = nowMs();

    std::string error;
    NetworkFile file(NetworkFile::defaultPath(argc > 0 ? argv[0] : nullptr));
    const auto snapshot = file.read(&error);
    if (!snapshot)
        return finish("6", error);
    if (snapshot->hangs(kTool))
        hangUntilKilled();
    const int serveMs = snapshot->uploadKnob("serveMs", 3000);

    // A forced result is handled before the arguments are checked, so it applies even to a
    // malformed call.
    if (const auto forced = snapshot->forcedUploadResult()) {
        sleepMs(serveMs);
        if (forced->empty())
            return 1; // no result file at all
        return finish(*forced, "forced result " + *forced);
    }

    if (argc != 3)
        return finish("3", "usage: winl2fwserver.exe \"IMAGE\" INDEX");
    const std::string imagePath = unquoted(argv[1]);
    std::error_code ec;
    const auto status = std::filesystem::status(imagePath, ec);
    const bool isFile = !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
    const auto size = isFile ? std::filesystem::file_size(imagePath, ec) : 0;
    if (!isFile || ec)
        return finish("3", "cannot read the image " + imagePath);
    // The size is checked before the content is read, so an oversized file is never loaded.
    // Exactly 1048576 bytes still pass.
    if (size > static_cast<std::uintmax_t>(kMaxImageBytes))
        return finish("4", "the image is larger than 1 MiB");
    const auto content = readWholeFile(imagePath);
    // A length that differs from the measured size means the file changed or was read only in
    // part.
    if (!content || content->size() != size)
        return finish("3", "cannot read the image " + imagePath);

    const std::string index = argv[2];
    // Only a single digit counts as an index; "10" or "-1" leaves local empty and ends with code
    // 8.
    const bool digit = index.size() == 1 && index[0] >= '0' && index[0] <= '9';
    const int adapter = digit ? index[0] - '0' : 0;
    std::string why;
    const std::string local = digit ? snapshot->deviceBehindAdapter(adapter, nowMs(), &why) : std::string();
    if (local.empty())
        return finish("8", "adapter " + index + " reaches no device " + why);

    const int triggerTimeoutMs = snapshot->uploadKnob("triggerTimeoutMs", 10000);
    bool triggered = false;
    // The file is read again every 50 ms to notice a trigger recorded after the start. A failed
    // read counts as not triggered yet and is retried until the timeout. With a start at 10000, a
    // trigger at 7000 counts and one at 6999 is taken as older.
    while (!triggered) {
        const auto now = file.read(&error);
        if (now && now->triggeredAtMs(local) >= started - kTriggerSlackMs)
            triggered = true;
        else if (nowMs() - started >= triggerTimeoutMs)
            return finish("9", "the device never asked for the image");
        else
            sleepMs(50);
    }

    sleepMs(serveMs);
    const std::string version = declaredVersion(*content);
    const char* code = "";
    const bool ok = file.update(
        [&](Network& network) {
            std::string lost;
            // The first lookup may be about 13 seconds old with the default knobs. Comparing with
            // local also catches a different device now behind the same adapter.
            if (network.deviceBehindAdapter(adapter, nowMs(), &lost) != local) {
                code = "2";
                why = "the device went away during the transfer: " + lost;
                return false;
            }
            // Checked only after the wait and the transfer time, so an image without a version
            // still goes through the whole exchange, and a lost device is noticed first.
            if (version.empty()) {
                code = "1";
                why = "the image declares no version; the device does not flash it";
                return false;
            }
            network.startFlashing(local, version);
            code = "0";
            return true;
        },
        &error);
    if (!ok)
        return finish("2", error);
    return finish(code, why);
}
