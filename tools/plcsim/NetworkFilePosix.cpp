#include "NetworkFile.h"

#if !defined(_WIN32)

#include <ctime>
#include <sys/stat.h>

namespace plcsim {

NetworkFile::Version NetworkFile::versionOf(std::FILE* file)
{
    Version v;
    struct stat st
    {
    };
    timespec now{};
    if (!file || ::fstat(::fileno(file), &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return v;
    const auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    v.device = st.st_dev;
    v.inode = st.st_ino;
    v.size = st.st_size;
    v.modifiedNs = ns(st.st_mtim);
    v.changedNs = ns(st.st_ctim);
    // A file changed within the last second could be written again within the same clock tick.
    v.settled = ns(now) - v.changedNs >= 1000000000;
    return v;
}

} // namespace plcsim

#endif
