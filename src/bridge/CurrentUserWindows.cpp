/*
 * Tells whether a file belongs to this process's user by comparing its owner's security identifier
 * with those in the process token, and looks up the account name. Any failure on the way to the
 * owner gives false, so a caller that deletes only owned files leaves such a file alone.
 */
#include "bridge/CurrentUser.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)

#include <QDir>

#include <qt_windows.h>

#include <aclapi.h>
#include <lmcons.h>

#include <vector>

namespace CurrentUser {

namespace {

// The token's user and the owner it gives new files (an elevated administrator's files belong to
// the Administrators group).
bool isTokenUserOrOwner(PSID sid)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    bool match = false;
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        // The first call has no buffer and serves to learn the size; the second fills a buffer of
        // that size.
        DWORD size = 0;
        ::GetTokenInformation(token, kind, nullptr, 0, &size);
        if (size == 0)
            continue;
        std::vector<unsigned char> buffer(size);
        if (!::GetTokenInformation(token, kind, buffer.data(), size, &size))
            continue;
        // Points into buffer, so it is compared before buffer goes out of scope.
        PSID mine = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                      : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        if (::EqualSid(sid, mine)) {
            match = true;
            break;
        }
    }
    ::CloseHandle(token);
    return match;
}

} // namespace

bool ownsFile(const QString& path)
{
    // The link itself, not what it points to.
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // READ_CONTROL is enough to read the owner, and full sharing lets the open succeed beside
    // other programs' handles.
    HANDLE file = ::CreateFileW(
        native.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool read = ::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                        nullptr, nullptr, &descriptor) == ERROR_SUCCESS;
    ::CloseHandle(file);
    // owner points into descriptor, so the comparison has to come before LocalFree.
    const bool mine = read && owner && isTokenUserOrOwner(owner);
    if (descriptor)
        ::LocalFree(descriptor);
    return mine;
}

QString name()
{
    wchar_t buffer[UNLEN + 1];
    DWORD size = UNLEN + 1;
    // On success size counts the terminator: a four-letter name gives 5, and 4 characters are
    // taken.
    if (::GetUserNameW(buffer, &size) && size > 0)
        return QString::fromWCharArray(buffer, static_cast<qsizetype>(size - 1));
    return qEnvironmentVariable("USERNAME");
}

} // namespace CurrentUser

#endif
