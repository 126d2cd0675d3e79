/*
 * Turns the web update's error codes into message text. ErrorMessageText looks a code up in a
 * constant table, and FormatError builds on it to join a prefix, the number and, where there is
 * one, the text. Neither keeps any state, so they may be called from several threads at once.
 */
#include "update/ErrorText.h"

#include "update/UpdateErrors.h"

#include <array>
#include <utility>

namespace {

// The texts users know these codes by; the internet codes get a plain description.
constexpr std::array<std::pair<int, const char *>, 21> kTexts{{
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this "
                              "command."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread "
                              "exit or an application request."},
    {ERROR_INTERNET_TIMEOUT, "The operation timed out."},
    {ERROR_INTERNET_INTERNAL_ERROR, "An internal error occurred."},
    {ERROR_INTERNET_INVALID_URL, "The URL is invalid."},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The URL does not use a recognized protocol."},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name or address could not be resolved."},
    {ERROR_INTERNET_CANNOT_CONNECT, "A connection with the server could not be established."},
    {ERROR_INTERNET_CONNECTION_ABORTED, "The connection with the server was terminated "
                                        "abnormally."},
    {ERROR_INTERNET_SEC_CERT_ERRORS, "The SSL certificate contains errors."},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server returned an invalid or unrecognized "
                                         "response."},
    {ERROR_HTTP_REDIRECT_FAILED, "The redirection failed because either the scheme changed or "
                                 "all attempts made to redirect failed."},
    {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "An error occurred in the secure channel support."},
}};

} // namespace

std::optional<QString> ErrorMessageText(int nError)
{
    // A linear search is enough for so short a table. Its texts are plain ASCII, which fromLatin1
    // converts unchanged.
    for (const auto &[nCode, pszText] : kTexts) {
        if (nCode == nError)
            return QString::fromLatin1(pszText);
    }
    // An empty optional, not an empty string, marks an unlisted code, so that FormatError can
    // leave out the text line altogether.
    return std::nullopt;
}

QString FormatError(const QString &strPrefix, int nError)
{
    // One pass over all arguments: a prefix holding an address such as "a%201" must
    // not be taken for a placeholder.
    const QString strCode = QString::number(nError);
    // ERROR_SUCCESS is in the table too, so a failure carrying the code 0 also gets a text: the
    // prefix "Page" gives "Page ->0", then "The operation completed successfully." on a line of
    // its own.
    if (const std::optional<QString> text = ErrorMessageText(nError))
        return QStringLiteral("%1 ->%2\n%3\n").arg(strPrefix, strCode, *text);
    // Without a text the number is all the user gets, and the message still ends with a line
    // break.
    return QStringLiteral("%1 ->%2\n").arg(strPrefix, strCode);
}
