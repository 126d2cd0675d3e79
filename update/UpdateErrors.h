#pragma once

#include "platform/PipeError.h" // ERROR_OPERATION_ABORTED

// The error codes of the web update, in the numbering its messages show the user:
// the system error codes it names keep their numbers (a message shows "->2" for a
// missing page), and internet failures carry the numbers of the 12000 range.
inline constexpr int ERROR_SUCCESS = 0;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_INVALID_HANDLE = 6;
inline constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr int ERROR_WRITE_FAULT = 29;
inline constexpr int ERROR_NOT_SUPPORTED = 50;
inline constexpr int ERROR_DISK_FULL = 112;
inline constexpr int ERROR_FILE_TOO_LARGE = 223;

inline constexpr int ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr int ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr int ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr int ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr int ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr int ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr int ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr int ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
inline constexpr int ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr int ERROR_HTTP_REDIRECT_FAILED = 12156;
inline constexpr int ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
