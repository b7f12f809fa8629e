#include "NetworkFile.h"

#if defined(_WIN32)

#include <io.h>
#include <windows.h>

namespace plcsim {

namespace {

// 100 ns ticks since 1601 as nanoseconds since 1970.
std::int64_t unixNs(std::int64_t ticks)
{
    return (ticks - 116444736000000000LL) * 100;
}

} // namespace

NetworkFile::Version NetworkFile::versionOf(std::FILE* file)
{
    Version v;
    if (!file)
        return v;
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    BY_HANDLE_FILE_INFORMATION info = {};
    FILE_BASIC_INFO basic = {};
    if (h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h, &info) ||
        !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        return v;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const std::int64_t nowTicks = std::int64_t((std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    v.device = info.dwVolumeSerialNumber;
    v.inode = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    v.size = std::int64_t((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    v.modifiedNs = unixNs(basic.LastWriteTime.QuadPart);
    v.changedNs = unixNs(basic.ChangeTime.QuadPart);
    // A file changed within the last second could be written again within the same clock tick.
    v.settled = unixNs(nowTicks) - v.changedNs >= 1000000000;
    return v;
}

} // namespace plcsim

#endif
